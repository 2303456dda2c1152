// Starting other programs with a Windows-style command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

struct ProcessInfo {
  int processId = 0;
  int threadId = 0;
};

// Splits a command line into arguments by the Windows quoting rules (double quotes group,
// backslashes escape a quote only before one, "" inside quotes is a literal quote).
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The command line SplitCommandLine (and the C runtime) splits back into these UTF-8 arguments:
// each one quoted, a backslash doubled only where a quote follows it.
std::u16string JoinCommandLine(const std::vector<std::string>& arguments);

// How a started program is asked to show its first window (on Windows, its start-up show state;
// elsewhere, and for a program without windows, nothing).
enum class FirstWindow { kShown, kHidden };

// Starts a program. With a command line, the program is its first argument (applicationName
// may be empty); without one, applicationName alone is run. The child starts in
// workingDirectory with the caller's environment and no inherited handles beyond the standard
// ones. nullopt when it cannot be started.
std::optional<ProcessInfo> StartProcess(std::u16string_view applicationName,
                                        std::u16string_view commandLine,
                                        const Path& workingDirectory,
                                        FirstWindow firstWindow = FirstWindow::kShown);

// Marks a file as a program this user may start, as a downloaded program needs before it can run
// here (on Windows any file can be started). False when the file cannot be changed.
bool MakeProgramExecutable(const Path& path);

// Waits for a started child and returns its exit code (or -1).
int WaitProcess(const ProcessInfo& process);

// The path of the running program, as it was started (argument 0, made absolute).
Path CurrentProgramPath();

// From now on the system's libraries come from the system folder only, never from the program's
// own folder or the working folder: the launcher's folder is the game folder, which it writes
// to, and a library planted there would run as the program. Called first thing in main, before
// any library the build delay-loads is needed (cmake/Targets.cmake). Nothing to do on Linux,
// where programs find their libraries by the system's paths only.
void LoadSystemLibrariesFromSystemFolderOnly();

[[noreturn]] void ExitProcess(int code);

}  // namespace platform
