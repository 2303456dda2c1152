#include "support/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace testsupport {

void KillProcess(const platform::ProcessInfo& process) {
#ifdef _WIN32
  if (HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId))) {
    ::TerminateProcess(handle, 137);
    ::CloseHandle(handle);
  }
#else
  ::kill(process.processId, SIGKILL);
#endif
  platform::WaitProcess(process);
}

std::optional<std::string> WaitForFile(const platform::Path& file, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (auto bytes = platform::ReadWholeFile(file)) return bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::u16string CommandLine(const platform::Path& program, std::initializer_list<std::u16string> arguments) {
  std::u16string line = u"\"" + platform::PathToWide(program) + u"\"";
  for (const std::u16string& argument : arguments) line += u" \"" + argument + u"\"";
  return line;
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

#ifdef _WIN32
namespace {

HANDLE OpenForChild(const platform::Path& file) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program with the given standard output and error (inheritable handles, closed here).
int RunWithHandles(const platform::Path& program, const std::vector<std::string>& arguments, HANDLE output,
                   HANDLE error) {
  std::vector<std::string> words{platform::PathToUtf8(program)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::u16string joined = platform::JoinCommandLine(words);
  std::wstring line(joined.begin(), joined.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION started{};
  const bool ok = output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE &&
                  ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   nullptr, nullptr, &startup, &started);
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  if (error != output && error != INVALID_HANDLE_VALUE) ::CloseHandle(error);
  if (!ok) return -1;
  ::CloseHandle(started.hThread);
  DWORD code = 0;
  const bool exited = ::WaitForSingleObject(started.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                      ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  return exited ? static_cast<int>(code) : -1;
}

}  // namespace

int RunProgram(const platform::Path& program, const std::vector<std::string>& arguments, const platform::Path& out,
               const platform::Path& err) {
  const HANDLE output = OpenForChild(out);
  return RunWithHandles(program, arguments, output, out == err ? output : OpenForChild(err));
}

int RunProgramIntoAClosedPipe(const platform::Path& program, const std::vector<std::string>& arguments,
                              const platform::Path& err) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!::CreatePipe(&reading, &writing, &inherited, 0)) return -1;
  ::CloseHandle(reading);
  return RunWithHandles(program, arguments, writing, OpenForChild(err));
}
#else
int RunProgram(const platform::Path& program, const std::vector<std::string>& arguments, const platform::Path& out,
               const platform::Path& err) {
  std::vector<std::string> argv{program.native()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out == err) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace testsupport
