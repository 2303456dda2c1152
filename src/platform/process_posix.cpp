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

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name: up to the first blank outside double quotes; quotes only group, and
// backslashes are plain characters (a folder path may end in one).
std::u16string ReadProgramName(std::u16string_view line, std::size_t& i) {
  std::u16string name;
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsSpace(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      name += line[i];
    }
  }
  return name;
}

// Backslashes before a quote: each pair is one backslash, an odd one makes the quote literal.
// Elsewhere backslashes are plain characters.
void ReadBackslashes(std::u16string_view line, std::size_t& i, std::u16string& argument) {
  std::size_t count = 0;
  while (i < line.size() && line[i] == u'\\') ++count, ++i;
  if (i < line.size() && line[i] == u'"') {
    argument.append(count / 2, u'\\');
    if (count % 2 == 1) argument += line[i++];  // escaped quote
  } else {
    argument.append(count, u'\\');
  }
}

std::u16string ReadArgument(std::u16string_view line, std::size_t& i) {
  std::u16string argument;
  bool quoted = false;
  while (i < line.size() && (quoted || !IsSpace(line[i]))) {
    if (line[i] == u'\\') {
      ReadBackslashes(line, i, argument);
    } else if (line[i] == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument += u'"';  // "" inside quotes
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      argument += line[i++];
    }
  }
  return argument;
}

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

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  while (i < commandLine.size() && IsSpace(commandLine[i])) ++i;
  if (i == commandLine.size()) return arguments;
  arguments.push_back(ReadProgramName(commandLine, i));
  for (;;) {
    while (i < commandLine.size() && IsSpace(commandLine[i])) ++i;
    if (i == commandLine.size()) break;
    arguments.push_back(ReadArgument(commandLine, i));
  }
  return arguments;
}

std::optional<ProcessInfo> StartProcess(std::u16string_view applicationName, std::u16string_view commandLine,
                                        const Path& workingDirectory) {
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

}  // namespace platform
