#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/browser.h"
#include "platform/text.h"
#include "platform/thread.h"

extern char** environ;

namespace platform {

bool OpenInBrowser(std::u16string_view url) {
  std::string program = "xdg-open";
  std::string address = WideToUtf8(url);
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The opener ends once it has passed the address on; reap it without holding up the caller.
  platform::StartThread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace platform
