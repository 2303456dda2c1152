// The system the launcher runs on in the end-to-end tests of the player's path: the programs
// under test, how the launcher is started, and how it names paths. The tests are written once;
// each test program links one system (launcher_system_linux.cpp or launcher_system_wine.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace e2e {

class LauncherSystem {
 public:
  virtual ~LauncherSystem() = default;
  // Why the launcher cannot run here (the tests report themselves skipped with it); empty when
  // it can.
  virtual std::string Missing() const = 0;
  // Put before the test names of the screenshots, so the two systems' pictures lie side by side.
  virtual std::string Name() const = 0;
  // The launcher built with its patch servers at 127.0.0.1:LAUNCHER_E2E_PORT.
  virtual platform::Path Launcher() const = 0;
  // Stands in for the game and its companion: appends how it was started to launches.log.
  virtual platform::Path GameStandin() const = 0;
  // The command line that starts the program.
  virtual std::vector<std::string> StartCommand(const platform::Path& program) const = 0;
  // A path as the launcher and the programs it starts name it.
  virtual std::string PathAsSeen(const platform::Path& path) const = 0;
  // Where a path the launcher names lies on this machine (under Wine, in a drive of the prefix).
  virtual platform::Path PathOnDisk(const std::string& seen) const = 0;
  // Plants libraries under the names of the system's own in folder (e2e::planted) and starts
  // the launcher from then on so that the system would take them before its own. Why it cannot,
  // where no system library is ever taken from a program's folder; empty when they are planted.
  virtual std::string PlantLibraries(const platform::Path& folder) = 0;
  // Before a test: the launchers it starts meet no launcher of the user's (their named mutexes
  // live apart), with `scratch` for what that needs.
  virtual void Isolate(const platform::Path& scratch) = 0;
  // After a test: nothing it started is left running, the environment is as before.
  virtual void Restore() = 0;
};

std::unique_ptr<LauncherSystem> MakeLauncherSystem();

}  // namespace e2e
