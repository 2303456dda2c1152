/*
 * Finds and runs the rclone program against one remote. The constructor settles which program to
 * use, searching the PATH when none is given. At joins names of the tree to the remote. Run starts
 * the program hidden in the work folder, with its log sent to one file. Run erases that log first,
 * so CopiedInLastRun, which counts the log's copy lines, sees only the latest run and must be
 * called before the next one.
 */
#include "publisher/rclone.h"

#include <algorithm>
#include <cstdlib>

#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr char kProgramName[] = "rclone.exe";
#else
constexpr char kPathSeparator = ':';
constexpr char kProgramName[] = "rclone";
#endif

platform::Path FindOnPath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // find gives npos when no separator is left; min clamps it to the size so the last entry is
    // taken whole.
    const std::size_t end = std::min(rest.find(kPathSeparator), rest.size());
    const platform::Path candidate = platform::PathFromUtf8(std::string(rest.substr(0, end))) / kProgramName;
    // An empty entry, as between "a::b", is skipped instead of being searched as the current
    // folder.
    if (!rest.substr(0, end).empty() && platform::FileExists(candidate)) return candidate;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  throw PublishError("rclone is not on the PATH (install Debian's rclone, or name it with --rclone)");
}

}  // namespace

Rclone::Rclone(platform::Path program, std::string remote, platform::Path workDir)
    : program_(program.empty() ? FindOnPath() : std::move(program)),
      remote_(std::move(remote)),
      workDir_(std::move(workDir)),
      log_(workDir_ / "rclone.log") {}

std::string Rclone::At(const std::string& name) const {
  // "host:" gives "host:a/b.dat", and "host:dir" gives "host:dir/a/b.dat".
  const bool bare = remote_.ends_with(':') || remote_.ends_with('/');
  return remote_ + (bare ? "" : "/") + name;
}

int Rclone::Run(const std::string& what, std::vector<std::string> arguments, const std::vector<int>& accepted) {
  platform::EraseFile(log_);
  arguments.insert(arguments.begin(), platform::PathToUtf8(program_));
  arguments.insert(arguments.end(), {"--log-file", platform::PathToUtf8(log_), "--log-level", "INFO"});
  const auto started = platform::StartProcess(platform::PathToWide(program_), platform::JoinCommandLine(arguments),
                                              workDir_, platform::FirstWindow::kHidden);
  const int code = started ? platform::WaitProcess(*started) : -1;
  if (std::find(accepted.begin(), accepted.end(), code) == accepted.end()) {
    const std::string log = platform::ReadWholeFile(log_).value_or("");
    // Only the last 600 bytes of the log go into the message.
    const std::size_t tail = log.size() > 600 ? log.size() - 600 : 0;
    throw PublishError(what + ": rclone ended with " + std::to_string(code) + (log.empty() ? "" : ": " + log.substr(tail)));
  }
  return code;
}

int Rclone::CopiedInLastRun() const {
  const std::string log = platform::ReadWholeFile(log_).value_or("");
  int copied = 0;
  // Each search starts one byte past the last hit, so every occurrence is counted once.
  for (std::size_t at = log.find(": Copied ("); at != std::string::npos; at = log.find(": Copied (", at + 1)) ++copied;
  return copied;
}

}  // namespace publisher
