/*
 * Runs and ends test child processes through POSIX calls. RunProgram puts the program path first
 * in the argument list and opens the output files inside the child through spawn file actions. It
 * then waits for the child and returns -1 when the spawn fails, when waitpid fails for a reason
 * other than EINTR, or when the child ends by a signal.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace testsupport {

void KillProcess(const platform::ProcessInfo& process) {
  ::kill(process.processId, SIGKILL);
  platform::WaitProcess(process);
}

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
    // When out and err are one path, descriptor 2 becomes a copy of descriptor 1, so both streams
    // share one file and offset and the file is truncated only once.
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

}  // namespace testsupport
