#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "platform/path_text.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

Path AbsoluteProgramPath(std::u16string_view program) {
  Path path = PathFromWide(program);
  return path.is_absolute() ? path : CurrentDirectory() / path;
}

std::vector<std::string> ChildArguments(std::u16string_view applicationName, std::u16string_view commandLine) {
  std::vector<std::string> arguments;
  if (commandLine.empty()) {
    arguments.push_back(WideToUtf8(applicationName));
  } else {
    for (const std::u16string& argument : SplitCommandLine(commandLine)) arguments.push_back(WideToUtf8(argument));
  }
  return arguments;
}

// The child starts with no blocked signals and the usual dispositions, whatever this process
// has done to its own (an ignored SIGPIPE or SIGINT would otherwise be inherited).
bool ResetSignals(posix_spawnattr_t& attributes) {
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

std::optional<int> Spawn(const Path& program, std::vector<std::string>& arguments, const Path& workingDirectory) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  int result = ResetSignals(attributes) ? 0 : -1;
  if (result == 0 && !workingDirectory.empty()) {
    result = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  pid_t pid = 0;
  if (result == 0) result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return std::nullopt;
  return pid;
}

}  // namespace

// Programs here open their windows as they choose: there is no show state to hand them.
std::optional<ProcessInfo> StartProcess(std::u16string_view applicationName, std::u16string_view commandLine,
                                        const Path& workingDirectory, FirstWindow) {
  std::vector<std::string> arguments = ChildArguments(applicationName, commandLine);
  if (arguments.empty()) return std::nullopt;
  // A relative program is found from the caller's directory, not the child's.
  Path program = AbsoluteProgramPath(applicationName.empty() ? Utf8ToWide(arguments.front()) : applicationName);
  std::optional<int> pid = Spawn(program, arguments, workingDirectory);
  if (!pid) return std::nullopt;
  return ProcessInfo{*pid, *pid};
}

bool MakeProgramExecutable(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Execute for whoever may read it, so the mark follows the file's existing permissions.
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return ::chmod(path.c_str(), mode) == 0;
}

int WaitProcess(const ProcessInfo& process) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(process.processId, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Path CurrentProgramPath() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  // A name without a folder was found on the search path; only the system knows where.
  if (first.find('/') == std::string::npos) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  const Path path = PathFromUtf8(first);
  return path.is_absolute() ? path : (CurrentDirectory() / path).lexically_normal();
}

[[noreturn]] void ExitProcess(int code) { std::exit(code); }

void LoadSystemLibrariesFromSystemFolderOnly() {}

}  // namespace platform
