/*
 * Locks the game folder, or the current directory when the path is empty. Only a Busy result
 * refuses the session.
 */
#include "engine/game_folder_lock.h"

namespace engine {

bool TakeGameFolder(const platform::Path& folder, std::unique_ptr<platform::DirectoryLock>* held) {
  platform::DirectoryLock::Result result = platform::DirectoryLock::Result::Unavailable;
  *held = platform::DirectoryLock::TryAcquire(folder.empty() ? platform::Path(".") : folder, &result);
  return result != platform::DirectoryLock::Result::Busy;
}

}  // namespace engine
