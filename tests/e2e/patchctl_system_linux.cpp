// The Linux patchctl of this build.
#include <signal.h>

#include "e2e/patchctl_system.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class LinuxPatchctl : public PatchctlSystem {
 public:
  std::string Missing() const override { return {}; }
  // The built patchctl comes first, then the arguments in order: {"update", "--dir", x} becomes
  // {<patchctl>, "update", "--dir", x}.
  std::vector<std::string> Command(const std::vector<std::string>& args) const override {
    std::vector<std::string> argv{platform::PathToUtf8(testsupport::BuiltProgram("patchctl"))};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::string PathAsSeen(const platform::Path& path) const override { return platform::PathToUtf8(path); }
  // SIGKILL cannot be caught, so the program cleans up nothing. The wait that follows, limited to
  // 60 seconds, ends the run before the call returns.
  void Kill(Child& run) const override {
    run.Signal(SIGKILL);
    run.Wait(60s);
  }
};

}  // namespace

std::unique_ptr<PatchctlSystem> MakePatchctlSystem() { return std::make_unique<LinuxPatchctl>(); }

}  // namespace e2e
