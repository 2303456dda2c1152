// Starting another program (the patcher itself, the game, its companion) in the program's own
// folder with a quoted command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/instance_mutex.h"
#include "platform/process.h"

namespace app {

// Longest program path accepted.
inline constexpr std::size_t kMaxLaunchPathChars = 2048;

// Releases the instance mutex (when one is given and held) so a started patcher can take it,
// then starts programPath with the arguments, working in the program's folder. nullopt when
// the path is too long, has no folder, or the program cannot be started.
std::optional<platform::ProcessInfo> LaunchProcess(InstanceMutex* instanceMutex, std::u16string_view programPath,
                                                   std::u16string_view arguments);

// The command line for a program and its arguments: the path is quoted unless it holds a quote.
std::u16string LaunchCommandLine(std::u16string_view programPath, std::u16string_view arguments);

// The folder of a program path: up to its last separator, a root or drive root kept as such;
// nullopt for a path without a folder.
std::optional<std::u16string> LaunchWorkingDirectory(std::u16string_view programPath);

}  // namespace app
