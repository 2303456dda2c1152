// One patch session per game folder at a time, in this process or in another (patchctl beside
// the launcher): two would delete each other's downloads and wait for progress that never comes.
#pragma once

#include <memory>

#include "platform/directory_lock.h"

namespace engine {

// Takes the game folder for one session. False when another session holds it. True otherwise,
// with the lock in *held; *held stays empty where the folder cannot be locked at all, and the
// session then runs as it would without the lock.
bool TakeGameFolder(const platform::Path& folder, std::unique_ptr<platform::DirectoryLock>* held);

}  // namespace engine
