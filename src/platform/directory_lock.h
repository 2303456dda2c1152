// An exclusive lock on a directory, for work that only one holder may do in it at a time (one
// update per game folder). Holders in other processes and in this one exclude each other. The
// operating system drops the lock when its holder ends in any way, so a killed process never
// blocks the next. Nothing is created in the directory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace platform {

class DirectoryLock {
 public:
  enum class Result {
    Acquired,
    Busy,         // another holder has the directory
    Unavailable,  // the directory cannot be opened or its filesystem has no locks
  };

  // The held lock, or nullptr with the reason in *result.
  static std::unique_ptr<DirectoryLock> TryAcquire(const Path& directory, Result* result);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's handle of the open directory
};

}  // namespace platform
