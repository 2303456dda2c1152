// The Windows patchctl.exe under Wine, through the wrapper the Windows build's tests run under.
// scripts/test --windows names it in AUTOPATCH_WINDOWS_PATCHCTL; without it the tests report
// themselves skipped.
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/patchctl_system.h"
#include "platform/path_text.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The processes whose parent is pid (from /proc).
std::vector<int> ChildrenOf(int pid) {
  std::vector<int> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child = 0; list >> child;) children.push_back(child);
  return children;
}

// The wrapper and every process below it, deepest first.
void KillTree(int pid) {
  ::kill(pid, SIGSTOP);  // no new child while its children go
  for (int child : ChildrenOf(pid)) KillTree(child);
  ::kill(pid, SIGKILL);
}

class WinePatchctl : public PatchctlSystem {
 public:
  std::string Missing() const override {
    if (Environment("AUTOPATCH_WINDOWS_PATCHCTL").empty())
      return "no Windows patchctl.exe given: AUTOPATCH_WINDOWS_PATCHCTL names it (scripts/test --windows sets it "
             "after the Windows build)";
    return {};
  }
  std::vector<std::string> Command(const std::vector<std::string>& args) const override {
    std::vector<std::string> argv{std::string(E2E_SOURCE_DIR) + "/../../scripts/wine-run",
                                  Environment("AUTOPATCH_WINDOWS_PATCHCTL")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::string PathAsSeen(const platform::Path& path) const override { return WindowsPath(path); }
  // The program runs in a process below the wrapper: killing the wrapper alone would leave it.
  void Kill(Child& run) const override {
    KillTree(run.pid());
    run.Wait(60s);
  }
};

}  // namespace

std::unique_ptr<PatchctlSystem> MakePatchctlSystem() { return std::make_unique<WinePatchctl>(); }

}  // namespace e2e
