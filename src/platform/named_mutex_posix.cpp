// Named mutexes as lock files in the user's runtime directory. Every open handle holds a shared
// flock() on the mutex's file, so "another handle exists" is "an exclusive lock cannot be had".
// The kernel drops the locks of a process that ends in any way, SIGKILL included.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/named_mutex.h"
#include "platform/text.h"

namespace platform {
namespace {

// A directory only this user may use: $XDG_RUNTIME_DIR/autopatch, else /tmp/autopatch-<uid>.
// A relative setting is ignored: it would give every working directory mutexes of its own.
// A directory that is not ours (another user's, or a planted symbolic link) is refused.
std::optional<std::string> RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string directory =
      runtime && *runtime == '/' ? std::string(runtime) + "/autopatch" : "/tmp/autopatch-" + std::to_string(::getuid());
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st;
  if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  return directory;
}

// Names may hold any character ("\" is common); letters, digits, "-", "_" and "." stay, the
// rest of the UTF-8 bytes are written as %XX so that no name can leave the directory.
std::string LockFileName(std::u16string_view name) {
  std::string file;
  for (unsigned char c : WideToUtf8(name)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 (c == '.' && !file.empty());
    if (plain) {
      file += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      file += escaped;
    }
  }
  return file + ".lock";
}

int OpenLockFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool Flock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(std::u16string_view name, bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  std::optional<std::string> directory = RuntimeDirectory();
  if (!directory) return nullptr;
  std::string path = *directory + "/" + LockFileName(name);
  // Creators take turns on a guard file: turning the probing exclusive lock into the shared
  // one is not atomic, and another creator must not probe in that gap.
  int guard = OpenLockFile(path + ".guard");
  if (guard < 0) return nullptr;
  int fd = OpenLockFile(path);
  bool ok = fd >= 0 && Flock(guard, LOCK_EX);
  if (ok) {
    bool alone = Flock(fd, LOCK_EX | LOCK_NB);
    if (alreadyExisted) *alreadyExisted = !alone;
    ok = Flock(fd, LOCK_SH);
  }
  ::close(guard);  // releases the guard lock
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() { ::close(static_cast<int>(handle_)); }

}  // namespace platform
