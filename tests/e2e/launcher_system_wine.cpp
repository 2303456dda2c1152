// The Windows launcher under Wine, on the X display of the test, driven by the same tests as the
// Linux one. scripts/test --windows names the Windows programs in AUTOPATCH_WINDOWS_LAUNCHER and
// AUTOPATCH_WINDOWS_GAME_STANDIN; without them the tests report themselves skipped.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "e2e/e2e_support.h"
#include "e2e/launcher_system.h"
#include "platform/path_text.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The launchers' named mutexes live in the Wine server of a prefix: the tests have one of their
// own, apart from the other tests' and from a player's. scripts/wine-run runs windows in
// "<prefix>-display".
std::string PrefixBase() {
  const std::string cache = Environment("XDG_CACHE_HOME");
  return (cache.empty() ? Environment("HOME") + "/.cache" : cache) + "/autopatch-wine-launcher";
}

class WineSystem : public LauncherSystem {
 public:
  std::string Missing() const override {
    if (Environment("AUTOPATCH_WINDOWS_LAUNCHER").empty() || Environment("AUTOPATCH_WINDOWS_GAME_STANDIN").empty())
      return "no Windows launcher given: AUTOPATCH_WINDOWS_LAUNCHER and AUTOPATCH_WINDOWS_GAME_STANDIN name it and "
             "the game's stand-in (scripts/test --windows sets them after the Windows build)";
    return {};
  }
  std::string Name() const override { return "wine"; }
  platform::Path Launcher() const override { return platform::PathFromUtf8(Environment("AUTOPATCH_WINDOWS_LAUNCHER")); }
  platform::Path GameStandin() const override {
    return platform::PathFromUtf8(Environment("AUTOPATCH_WINDOWS_GAME_STANDIN"));
  }
  std::vector<std::string> StartCommand(const platform::Path& program) const override {
    std::vector<std::string> command{std::string(E2E_SOURCE_DIR) + "/../../scripts/wine-run", platform::PathToUtf8(program)};
    if (planted_) command.insert(command.begin(), {"env", "WINEDLLOVERRIDES=" + planted::Overrides()});
    return command;
  }
  std::string PathAsSeen(const platform::Path& path) const override { return WindowsPath(path); }
  // Drive Z: is the root; the other drives are folders of the prefix (drive_c).
  platform::Path PathOnDisk(const std::string& seen) const override {
    if (seen.size() < 3 || seen[1] != ':') return {};
    std::string rest = seen.substr(3);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(seen[0])));
    const std::string root = drive == 'z' ? "/" : PrefixBase() + "-display/drive_" + std::string(1, drive) + "/";
    return platform::PathFromUtf8(root + rest);
  }
  std::string PlantLibraries(const platform::Path& folder) override {
    if (std::string missing = planted::Missing(); !missing.empty()) return missing;
    planted::PlantIn(folder);
    planted_ = true;
    return {};
  }

  // One test at a time in the prefix on this machine: its Wine server shows windows on the
  // display of the test that started it.
  void Isolate(const platform::Path& scratch) override {
    saved_ = {Saved("WINEPREFIX"), Saved("AUTOPATCH_WINE_DISPLAY")};
    ::setenv("WINEPREFIX", PrefixBase().c_str(), 1);
    ::setenv("AUTOPATCH_WINE_DISPLAY", "1", 1);
    lock_ = ::open((PrefixBase() + "-display.in-use").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    EndWine(scratch);  // what a crashed run may have left
    // A prefix is made on its first use, which takes longer than a window is waited for.
    auto make = Child::Start({std::string(E2E_SOURCE_DIR) + "/../../scripts/wine-run", "cmd", "/c", "exit"},
                             {scratch, scratch / "wine-prefix.out", scratch / "wine-prefix.err"});
    if (make) make->Wait(300s);
    scratch_ = scratch;
  }

  void Restore() override {
    EndWine(scratch_);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  static std::pair<std::string, std::optional<std::string>> Saved(const char* name) {
    const char* value = std::getenv(name);
    return {name, value ? std::optional<std::string>(value) : std::nullopt};
  }

  // Ends every program of the test's prefix: a launcher a failed test left open would refuse
  // the next test's launcher as a second copy.
  static void EndWine(const platform::Path& scratch) {
    auto kill = Child::Start({"env", "WINEPREFIX=" + PrefixBase() + "-display", "wineserver", "-k"},
                             {scratch, scratch / "wineserver.out", scratch / "wineserver.err"});
    if (kill) kill->Wait(30s);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  platform::Path scratch_;
  bool planted_ = false;
  int lock_ = -1;
};

}  // namespace

std::unique_ptr<LauncherSystem> MakeLauncherSystem() { return std::make_unique<WineSystem>(); }

}  // namespace e2e
