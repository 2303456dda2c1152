/*
 * Starts another program in its own folder. LaunchProcess first releases the instance mutex, then
 * refuses paths over kMaxLaunchPathChars and paths without a folder, and takes the working
 * directory from LaunchWorkingDirectory. It builds a quoted line with LaunchCommandLine only when
 * there are arguments.
 */
#include "app/launch_process.h"

#include <algorithm>

#include "platform/files.h"

namespace app {

std::u16string LaunchCommandLine(std::u16string_view programPath, std::u16string_view arguments) {
  std::u16string line;
  // A path that already holds a quote is taken as quoted by the caller and kept as it is.
  if (programPath.find(u'"') != std::u16string_view::npos) {
    line = programPath;
  } else {
    line = u"\"" + std::u16string(programPath) + u"\"";
  }
  return line + u" " + std::u16string(arguments);
}

std::optional<std::u16string> LaunchWorkingDirectory(std::u16string_view programPath) {
  std::size_t separator = programPath.find_last_of(u"\\/");
  if (separator == std::u16string_view::npos) return std::nullopt;
  // For example "C:\x\a.exe" gives "C:\x", while "C:\a.exe" gives "C:\" and "\a.exe" gives "\", so
  // a root stays a root.
  bool keepSeparator = separator == 0 || programPath[separator - 1] == u':';
  std::u16string directory(programPath.substr(0, keepSeparator ? separator + 1 : separator));
  // A quoted path names its folder without the quotes.
  std::erase(directory, u'"');
  return directory;
}

std::optional<platform::ProcessInfo> LaunchProcess(InstanceMutex* instanceMutex, std::u16string_view programPath,
                                                   std::u16string_view arguments) {
  // The mutex is released before the checks, so it is gone even when nothing ends up being
  // started.
  if (instanceMutex) instanceMutex->Release();
  if (programPath.size() > kMaxLaunchPathChars) return std::nullopt;
  std::optional<std::u16string> directory = LaunchWorkingDirectory(programPath);
  if (!directory) return std::nullopt;
  const platform::Path workingDirectory = platform::PathFromWide(*directory);
  // Without arguments the path goes unquoted as the program name, with an empty command line.
  if (arguments.empty()) return platform::StartProcess(programPath, u"", workingDirectory);
  return platform::StartProcess(u"", LaunchCommandLine(programPath, arguments), workingDirectory);
}

}  // namespace app
