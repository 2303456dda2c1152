// A child program for the tests, the same on every system:
//   test_child report <file> <arguments...>  writes its working directory, a line break and its
//                                            arguments each followed by "|" to file; exits 3
//   test_child append <file> <text>          adds the text and a line break to the end of file
//                                            (waiting while another child holds it); exits 0
//   test_child hold-mutex <name> <ready>     creates the named mutex, writes "y" to ready when
//   test_child hold-lock <folder> <ready>    it was the first (the lock: when it holds it), "n"
//                                            otherwise, and waits until it is killed
//   test_child report-window <file>          (Windows) writes how it was asked to show its first
//                                            window: "shown", "hidden", "other" or "unset"; exits 3
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/text.h"

namespace {

// The ready file appears whole: written beside it, then renamed.
void SayReady(const std::string& ready, bool held) {
  const platform::Path file = platform::PathFromUtf8(ready);
  platform::Path part = file;
  part += ".part";
  platform::WriteWholeFile(part, held ? "y" : "n");
  platform::RenameReplacing(part, file);
}

// Children started together take turns: the file opens for appending to one holder at a time.
bool AppendLine(const std::string& file, const std::string& text) {
  const std::string line = text + "\n";
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (auto out = platform::File::Open(platform::PathFromUtf8(file), platform::File::Mode::Append))
      return out->Write(line.data(), line.size());
    platform::SleepMilliseconds(20);
  }
  return false;
}

#ifdef _WIN32
std::string FirstWindowAsked() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return "unset";
  if (startup.wShowWindow == SW_HIDE) return "hidden";
  return startup.wShowWindow == SW_SHOWNORMAL ? "shown" : "other";
}
#endif

[[noreturn]] void WaitToBeKilled() {
  for (;;) platform::SleepMilliseconds(1000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  if (arguments.size() >= 3 && arguments[1] == "report") {
    std::string text = platform::PathToUtf8(platform::CurrentDirectory()) + "\n";
    for (std::size_t i = 3; i < arguments.size(); ++i) text += arguments[i] + "|";
    return platform::WriteWholeFile(platform::PathFromUtf8(arguments[2]), text) ? 3 : 1;
  }
  if (arguments.size() == 4 && arguments[1] == "append") return AppendLine(arguments[2], arguments[3]) ? 0 : 1;
#ifdef _WIN32
  if (arguments.size() == 3 && arguments[1] == "report-window") {
    return platform::WriteWholeFile(platform::PathFromUtf8(arguments[2]), FirstWindowAsked()) ? 3 : 1;
  }
#endif
  if (arguments.size() == 4 && arguments[1] == "hold-mutex") {
    bool existed = true;
    auto mutex = platform::NamedMutex::Create(platform::Utf8ToWide(arguments[2]), &existed);
    SayReady(arguments[3], mutex && !existed);
    WaitToBeKilled();
  }
  if (arguments.size() == 4 && arguments[1] == "hold-lock") {
    platform::DirectoryLock::Result result;
    auto lock = platform::DirectoryLock::TryAcquire(platform::PathFromUtf8(arguments[2]), &result);
    SayReady(arguments[3], lock != nullptr);
    WaitToBeKilled();
  }
  return 2;
}
