// The Linux launcher of this build, started directly. Its named mutexes live in the runtime
// folder, so each test gives its launchers a runtime folder of their own.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "e2e/launcher_system.h"
#include "platform/path_text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Each path the tests give and read stays as it is on disk, apart from UTF-8 conversion, since the
// launcher runs natively. The only state is the runtime folder setting that Isolate saves and
// Restore puts back.
class LinuxSystem : public LauncherSystem {
 public:
  std::string Missing() const override { return {}; }
  std::string Name() const override { return "linux"; }
  platform::Path Launcher() const override { return platform::PathFromUtf8(LAUNCHER_E2E_PATH); }
  platform::Path GameStandin() const override { return platform::PathFromUtf8(GAME_STANDIN_PATH); }
  std::vector<std::string> StartCommand(const platform::Path& program) const override {
    return {platform::PathToUtf8(program)};
  }
  std::string PathAsSeen(const platform::Path& path) const override { return platform::PathToUtf8(path); }
  platform::Path PathOnDisk(const std::string& seen) const override { return platform::PathFromUtf8(seen); }
  // Always returns a reason and plants nothing, so StartCommand never changes after a call.
  std::string PlantLibraries(const platform::Path&) override {
    return "Linux programs take the system's libraries from the system's own paths only";
  }

  // Gives the test's launchers scratch/runtime as their runtime folder; reusing the same scratch
  // reuses the folder.
  void Isolate(const platform::Path& scratch) override {
    const fs::path runtime = scratch / "runtime";
    fs::create_directory(runtime);
    // Replace leaves exactly the owner's read, write and execute bits, whatever the umask gave.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) runtimeBefore_ = before;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void Restore() override {
    if (runtimeBefore_) {
      ::setenv("XDG_RUNTIME_DIR", runtimeBefore_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  // XDG_RUNTIME_DIR as it was when Isolate ran; nullopt makes Restore unset the variable rather
  // than set it empty.
  std::optional<std::string> runtimeBefore_;
};

}  // namespace

std::unique_ptr<LauncherSystem> MakeLauncherSystem() { return std::make_unique<LinuxSystem>(); }

}  // namespace e2e
