#include "ui/progress/game_launch.h"

#include "app/launch_process.h"
#include "branding.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ui/progress/version_gate.h"

namespace ui {
namespace {

void ClearDirectory(const platform::Path& directory) {
  std::optional<std::vector<platform::DirectoryEntry>> entries = platform::ListDirectory(directory);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    const platform::Path path = directory / platform::PathFromUtf8(entry.name);
    // A link is removed as a link: following it could empty a folder outside the cache.
    if (!entry.isDirectory || platform::IsSymbolicLink(path)) {
      platform::EraseFile(path);
      continue;
    }
    ClearDirectory(path);
    platform::MakeWritable(path);
    platform::EraseEmptyDirectory(path);
  }
}

}  // namespace

void ClearShaderCache(const platform::Path& gameDirectory) {
  const platform::Path cache = gameDirectory / platform::PathFromWide(kShaderCacheDirectory);
  if (platform::IsSymbolicLink(cache)) {
    platform::EraseFile(cache);
    return;
  }
  ClearDirectory(cache);
  platform::EraseEmptyDirectory(cache);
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
  return platform::StartProcess(program, GameCommandLine(), gameDirectory).has_value();
}

int IsVersionBlocked(const LaunchContext& context) {
  std::u16string message;
  if (CheckVersions(ReadVersionGateInput(context.gameDirectory), message)) return 0;
  if (!message.empty() && context.showMessage) context.showMessage(message);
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
  StartCompanion(context.gameDirectory, context.instanceMutex);
  LaunchGame(context.gameDirectory);
  return true;
}

}  // namespace ui
