// Directory locks as flock() on the directory itself: the lock belongs to the open descriptor,
// so two holders in one process exclude each other too, and the kernel releases it when the
// descriptor closes, at the latest when the process ends. Not inherited by started programs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directory_lock.h"

namespace platform {

std::unique_ptr<DirectoryLock> DirectoryLock::TryAcquire(const Path& directory, Result* result) {
  *result = Result::Unavailable;
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) *result = Result::Busy;
    ::close(fd);
    return nullptr;
  }
  *result = Result::Acquired;
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

DirectoryLock::~DirectoryLock() { ::close(static_cast<int>(handle_)); }

}  // namespace platform
