/*
 * Starts the game behind the version gate. A refusal from CheckVersions stops the launch, showing
 * its text when there is one. Otherwise the shader cache is removed, on the owner's runAside when
 * one is given, and then the companion and the game are started in that order.
 */
#include "app/game_launch.h"

#include "app/launch_process.h"
#include "app/version_gate.h"
#include "branding.h"
#include "platform/process.h"
#include "platform/text.h"

namespace app {
void ClearShaderCache(const platform::Path& gameDirectory) {
  platform::RemoveTreeNoFollow(gameDirectory / platform::PathFromWide(kShaderCacheDirectory));
}

std::u16string GameCommandLine() {
  return std::u16string(kGameProgram) + u" " + branding::kRequestAddress + u" " + u"Fernwick" + u" " + u"v1.0";
}

bool StartCompanion(const platform::Path& gameDirectory, InstanceMutex* instanceMutex) {
  const std::u16string companion = platform::PathToWide(gameDirectory / platform::PathFromWide(kCompanionProgram));
  // The instance mutex goes along so LaunchProcess releases it before the companion starts.
  return LaunchProcess(instanceMutex, companion, u"").has_value();
}

bool LaunchGame(const platform::Path& gameDirectory) {
  const std::u16string program = platform::PathToWide(gameDirectory / platform::PathFromWide(kGameProgram));
  // The game goes through platform::StartProcess directly, so the mutex is not touched here;
  // StartCompanion has already released it.
  return platform::StartProcess(program, GameCommandLine(), gameDirectory, platform::FirstWindow::kHidden).has_value();
}

int IsVersionBlocked(const LaunchContext& context) {
  const std::optional<std::u16string> refusal = CheckVersions(ReadVersionGateInput(context.gameDirectory));
  if (!refusal) return 0;
  // An empty refusal still blocks the launch but shows nothing, and so does any refusal when no
  // showMessage is set.
  if (!refusal->empty() && context.showMessage) context.showMessage(*refusal);
  return 1;
}

bool LaunchAfterGate(const LaunchContext& context) {
  if (IsVersionBlocked(context)) return false;
  const auto clear = [&context] { ClearShaderCache(context.gameDirectory); };
  if (context.runAside) {
    context.runAside(clear);
  } else {
    clear();
  }
  // Whether either program started is ignored; the launch counts as done once the gate has passed.
  StartCompanion(context.gameDirectory, context.instanceMutex);
  LaunchGame(context.gameDirectory);
  return true;
}

}  // namespace app
