/*
 * Runs the steps around starting the game: a version gate that may show its refusal, then clearing
 * the shader cache directory, starting the companion program, and starting the game with a fixed
 * command line. LaunchAfterGate chains these in that order, and IsVersionBlocked can be called
 * alone to ask only the gate.
 */
#include "ui/progress/game_launch.h"

#include "app/launch_process.h"
#include "branding.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ui/progress/version_gate.h"

namespace ui {
void ClearShaderCache(const platform::Path& gameDirectory) {
  platform::RemoveTreeNoFollow(gameDirectory / platform::PathFromWide(kShaderCacheDirectory));
}

std::u16string GameCommandLine() {
  return std::u16string(kGameProgram) + u" " + branding::kRequestAddress + u" " + u"Fernwick" + u" " + u"v1.0";
}

bool StartCompanion(const platform::Path& gameDirectory, app::InstanceMutex* instanceMutex) {
  const std::u16string companion = platform::PathToWide(gameDirectory / platform::PathFromWide(kCompanionProgram));
  return app::LaunchProcess(instanceMutex, companion, u"").has_value();
}

bool LaunchGame(const platform::Path& gameDirectory) {
  const std::u16string program = platform::PathToWide(gameDirectory / platform::PathFromWide(kGameProgram));
  return platform::StartProcess(program, GameCommandLine(), gameDirectory, platform::FirstWindow::kHidden).has_value();
}

// Returns 0 when CheckVersions passes; otherwise 1, and the message is shown only when it is not
// empty and a showMessage callback is set.
int IsVersionBlocked(const LaunchContext& context) {
  std::u16string message;
  if (CheckVersions(ReadVersionGateInput(context.gameDirectory), message)) return 0;
  if (!message.empty() && context.showMessage) context.showMessage(message);
  return 1;
}

bool LaunchAfterGate(const LaunchContext& context) {
  if (IsVersionBlocked(context)) return false;
  const auto clear = [&context] { ClearShaderCache(context.gameDirectory); };
  // With runAside the clearing goes through that callback (the progress window passes
  // uikit::RunAside); without one it runs on the calling thread.
  if (context.runAside) {
    context.runAside(clear);
  } else {
    clear();
  }
  // Neither start's result is checked: true means only that the gate passed, not that either
  // process started.
  StartCompanion(context.gameDirectory, context.instanceMutex);
  LaunchGame(context.gameDirectory);
  return true;
}

}  // namespace ui
