// The patchctl under test in the end-to-end tests of downloads: the Linux program, or the Windows
// one under Wine. The tests are written once; each test program links one system
// (patchctl_system_linux.cpp or patchctl_system_wine.cpp), as the launcher's tests do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace e2e {

class PatchctlSystem {
 public:
  virtual ~PatchctlSystem() = default;
  // Why the program cannot run here (the tests report themselves skipped with it); empty when it can.
  virtual std::string Missing() const = 0;
  // The command line that runs the program with these arguments.
  virtual std::vector<std::string> Command(const std::vector<std::string>& args) const = 0;
  // A path as the program names it.
  virtual std::string PathAsSeen(const platform::Path& path) const = 0;
  // Kills a run started with Command outright, as a power cut or the task manager would, and
  // waits for it: nothing of it runs after the call.
  virtual void Kill(Child& run) const = 0;
};

std::unique_ptr<PatchctlSystem> MakePatchctlSystem();

}  // namespace e2e
