// Starting the game once the session has ended: the version gate, the shader cache cleared,
// the companion program, then the game's entry program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/instance_mutex.h"
#include "platform/files.h"

namespace app {

inline constexpr char16_t kShaderCacheDirectory[] = u"Data\\Shaders\\Generated";
inline constexpr char16_t kCompanionProgram[] = u"velmaro.bin";
inline constexpr char16_t kGameProgram[] = u"Orlin.exe";

// Removes the shader cache below the game directory with everything in it. Failures are
// ignored; a symbolic link is removed as a link, never followed.
void ClearShaderCache(const platform::Path& gameDirectory);

// "Orlin.exe <request address> Fernwick v1.0"
std::u16string GameCommandLine();

// Starts the companion program of the game directory in that directory, without arguments.
// Releases the instance mutex first, as every launch does. False when it did not start.
bool StartCompanion(const platform::Path& gameDirectory, InstanceMutex* instanceMutex);

// Starts the game's entry program with GameCommandLine(), working in the game directory, asked
// to keep its first window hidden (the game shows its own when it is ready).
bool LaunchGame(const platform::Path& gameDirectory);

// What a launch needs from its owner.
struct LaunchContext {
  platform::Path gameDirectory;             // the start directory
  InstanceMutex* instanceMutex = nullptr;
  // Shows a refusal of the gate and returns when the player has closed it.
  std::function<void(std::u16string_view)> showMessage;
  // Runs the shader cache's removal and returns when it is done; the window uses a thread of its
  // own so that it keeps answering while a large cache goes. None: on the calling thread.
  std::function<void(const std::function<void()>&)> runAside;
};

// 1 when the gate refuses: its message (when not empty) has been shown.
int IsVersionBlocked(const LaunchContext& context);

// The launch: unless the gate refuses, clears the shader cache and starts the companion and
// the game, in that order. True when the gate passed (whether the programs started is not
// reported, as a player could do nothing about it here).
bool LaunchAfterGate(const LaunchContext& context);

}  // namespace app
