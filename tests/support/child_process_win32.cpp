/*
 * Runs and ends test child processes through the Windows process API. RunProgram opens the output
 * files as inheritable handles and passes them to RunWithHandles. RunWithHandles builds a quoted
 * command line, starts the program with those handles as its standard output and error, closes the
 * parent's copies and waits for the exit code. RunProgramIntoAClosedPipe gives the child a pipe
 * whose read end is already closed, so the child's writes to standard output fail. KillProcess
 * terminates the process if it can open it, then waits for it.
 */
#include "support/child_process.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/path_text.h"

namespace testsupport {

void KillProcess(const platform::ProcessInfo& process) {
  // If the process can no longer be opened it is not terminated, but WaitProcess is still called.
  if (HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId))) {
    ::TerminateProcess(handle, 137);
    ::CloseHandle(handle);
  }
  platform::WaitProcess(process);
}

namespace {

HANDLE OpenForChild(const platform::Path& file) {
  // The TRUE in the attributes makes the handle inheritable, and the inherit flag of
  // CreateProcessW then passes it to the child.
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
  // If either open failed, the program is never started, but the handles that did open are still
  // closed below.
  const bool ok = output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE &&
                  ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   nullptr, nullptr, &startup, &started);
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  // When out and err name one file, both arguments are the same handle, so it is closed only once.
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

}  // namespace testsupport
