/*
 * Implements the platform file layer with POSIX calls: queries go through stat or lstat, changes
 * through unlink, rename, mkdir and chmod, and File wraps a descriptor kept in its integer handle.
 * Calls that create, move or delete entries report them to name_case through Added, Removed and
 * ForgetFolder; ResolveNameCase asks name_case before scanning a folder for a name that differs
 * only in ASCII case. The read-only rule is enforced here rather than by the system: writing
 * opens, erases and copy targets are refused for a regular file whose owner write bit is clear.
 * WriteFileReplacing combines File, chmod and RenameReplacing to swap in new contents through a
 * synced temporary file.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/name_case_cache.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// A File's handle is its descriptor here.
int FdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// Follows symbolic links, so a link is judged by its target and a dangling link counts as missing.
bool Stat(const Path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The read-only state of the system maps to the owner's write permission. A process running
// as root could write anyway, so the file operations check it themselves.
bool IsReadOnlyStat(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// False for a missing path or a directory, so callers go on and let the system call decide.
bool ExistingReadOnlyFile(const Path& path) {
  struct stat st;
  return Stat(path, st) && S_ISREG(st.st_mode) && IsReadOnlyStat(st);
}

// Stops when size bytes are in, at end of file, or on an error other than EINTR; an error and end
// of file both show only as a count below size.
std::size_t ReadFd(int fd, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A partial write continues from where it stopped; any failure other than EINTR, or a zero-byte
// write, returns false with some bytes possibly written.
bool WriteFd(int fd, const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The portable copy: through a fixed buffer in user memory.
std::optional<std::uint64_t> CopyThroughBuffer(int in, int out, std::uint64_t size) {
  // 1 MiB at most, and never more than the request: copying 10 bytes allocates 10.
  static constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
    const std::size_t got = ReadFd(in, buffer.data(), want);
    // A source that ends early gives a short count, not an error.
    if (got == 0) break;
    if (!WriteFd(out, buffer.data(), got)) return std::nullopt;
    copied += got;
  }
  return copied;
}

// copy_file_range cannot serve this pair of files (other filesystems, an old kernel).
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// Copies up to size bytes between the files' positions; the bytes copied, or nullopt on an error.
// A kernel copy moves the bytes without passing them through this process, several times faster
// than a read/write loop on large files.
std::optional<std::uint64_t> CopyBytes(int in, int out, std::uint64_t size) {
  // 1 GiB per call keeps the length within size_t even when size is the largest uint64, as
  // DuplicateFile passes.
  static constexpr std::uint64_t kMaxKernelChunk = 1 << 30;
  std::uint64_t copied = 0;
  while (copied < size) {
    // Null offsets make the kernel use and advance both descriptors' positions, the same positions
    // the buffered fallback goes on from.
    const ssize_t n =
        ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(std::min(kMaxKernelChunk, size - copied)), 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      break;  // the end of the source
    } else if (errno != EINTR) {
      // The fallback continues from where the kernel stopped and adds its bytes: 4096 copied by
      // the kernel plus 100 by the buffer returns 4196.
      if (!KernelCopyUnsupported(errno)) return std::nullopt;
      const auto rest = CopyThroughBuffer(in, out, size - copied);
      if (!rest) return std::nullopt;
      return copied + *rest;
    }
  }
  return copied;
}

// An entry of any kind, a link that leads nowhere included.
bool EntryExists(const Path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Folds only A to Z; other bytes, including those of multibyte UTF-8, must match exactly.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

// The entry of directory whose name equals name without regard to ASCII case; the first in byte
// order when several do, so the answer does not depend on the order of the filesystem.
std::optional<std::string> FindIgnoringCase(const Path& directory, std::string_view name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> match;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    // Keeps the smallest match in byte order: with README and ReadMe both present, looking up
    // readme yields README, since 'E' sorts before 'e'.
    if (EqualIgnoringAsciiCase(candidate, name) && (!match || candidate < *match)) match = std::string(candidate);
  }
  ::closedir(dir);
  return match;
}

// Components that name no entry of their folder: kept as they are.
bool IsSpecialComponent(const std::string& name) { return name.empty() || name == "/" || name == "." || name == ".."; }

}  // namespace

// Reads errno, so it must be called right after the failing call.
std::error_code LastSystemError() { return {errno, std::generic_category()}; }

std::string ErrorText(const std::error_code& error) { return error.message(); }

Path PathFromWide(std::u16string_view wide) {
  std::string utf8 = WideToUtf8(wide);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return PathFromUtf8(utf8);
}

std::u16string PathToWide(const Path& path) { return Utf8ToWide(PathToUtf8(path)); }

bool FileExists(const Path& path) {
  struct stat st;
  return Stat(path, st);
}

bool IsDirectory(const Path& path) {
  struct stat st;
  return Stat(path, st) && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const Path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

EntryKind KindOf(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kSpecial;
}

std::optional<std::uint64_t> FileLength(const Path& path) {
  struct stat st;
  // Directories have no length; other kinds report their st_size.
  if (!Stat(path, st) || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> LastWriteTime(const Path& path) {
  struct stat st;
  if (!Stat(path, st)) return std::nullopt;
  // Milliseconds since the Unix epoch, with nanoseconds truncated: 5 s and 999999999 ns gives
  // 5999.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Nothing holds a file here: open files are replaced and deleted as any other.
bool HeldByAnotherProgram(const Path&) { return false; }

bool WaitWhileHeld(const Path&) { return true; }

std::optional<Path> HeldFileOf(std::error_code, std::initializer_list<Path>) { return std::nullopt; }

void MakeWritable(const Path& path) {
  struct stat st;
  // Keeps every permission bit and adds only the owner's write; a failing stat or chmod is silent.
  if (Stat(path, st)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool SetReadOnly(const Path& path) {
  struct stat st;
  // Clears write for owner, group and others, so 0664 becomes 0444.
  return Stat(path, st) && ::chmod(path.c_str(), (st.st_mode & 07777) & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsReadOnly(const Path& path) {
  struct stat st;
  return Stat(path, st) && IsReadOnlyStat(st);
}

bool EraseFile(const Path& path) {
  // Needed because unlink checks the folder's permissions, not the file's: a read-only file in a
  // writable folder would otherwise be removed.
  if (ExistingReadOnlyFile(path)) return false;
  if (::unlink(path.c_str()) != 0) return false;
  name_case::Removed(path);
  return true;
}

bool EraseEmptyDirectory(const Path& path) {
  // The folder's kept names are dropped before rmdir, even if rmdir then fails.
  name_case::ForgetFolder(path);
  if (::rmdir(path.c_str()) != 0) return false;
  name_case::Removed(path);
  return true;
}

namespace {

bool Moved(const Path& from, const Path& to) {
  name_case::Removed(from);
  name_case::Added(to);
  return true;
}

}  // namespace

bool RenameFile(const Path& from, const Path& to) {
  // RENAME_NOREPLACE makes the existence check and the rename a single step, so an existing target
  // is left in place.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved(from, to);
  // Any other error, such as an existing target or a missing source, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Filesystems without RENAME_NOREPLACE: check, then rename.
  if (FileExists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0 && Moved(from, to);
}

bool RenameReplacing(const Path& from, const Path& to) {
  // Replaces an existing target in one step; both paths must be on the same filesystem.
  return ::rename(from.c_str(), to.c_str()) == 0 && Moved(from, to);
}

bool DuplicateFile(const Path& from, const Path& to, bool failIfExists) {
  struct stat st;
  if (!Stat(from, st) || !S_ISREG(st.st_mode)) return false;
  if (ExistingReadOnlyFile(to)) return false;
  // Opening the source itself as the target would truncate it before a byte is read.
  struct stat target;
  // Same device and inode means the same file reached through another name.
  if (Stat(to, target) && target.st_dev == st.st_dev && target.st_ino == st.st_ino) return false;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  // Without failIfExists an existing target is truncated and rewritten in place; O_EXCL makes an
  // existing target fail the open.
  int out = ::open(to.c_str(), flags, st.st_mode & 0777);
  bool ok = out >= 0 && CopyBytes(in, out, std::numeric_limits<std::uint64_t>::max()).has_value();
  if (out >= 0) {
    ::fchmod(out, st.st_mode & 0777);  // the copy keeps the source's attributes, as on Windows
    // A failing close counts as a failed copy, since delayed write errors can surface there.
    ok = ::close(out) == 0 && ok;
    // Reported even after a failed copy, since the target may have been created.
    name_case::Added(to);
  }
  ::close(in);
  return ok;
}

bool MakeDirectory(const Path& path) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    name_case::Added(path);
    return true;
  }
  // An existing directory counts as success; an existing entry of another kind does not.
  return errno == EEXIST && IsDirectory(path);
}

bool SyncDirectory(const Path& directory) {
  // An fsync on the directory makes its entries, such as a rename into it, durable.
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {

// Empties the folder open as fd (at path), entry by entry, each looked at without following
// links. The kept names of the case-blind lookup follow every entry that goes.
bool EmptyFolderAt(int fd, const Path& path) {
  // fdopendir takes over fd, so it is closed here only on failure; on success closedir closes it.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Names are gathered first and removed afterwards, so deleting does not disturb the readdir
  // walk.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    // An entry gone since the listing is skipped and not counted as a failure.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool gone = false;
    if (S_ISDIR(st.st_mode)) {
      // With AT_SYMLINK_NOFOLLOW above and O_NOFOLLOW here, a link is unlinked as itself and never
      // descended into, even one swapped in after the fstatat.
      const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // One failure does not stop the walk: ok accumulates while the rest is still removed.
      ok = child >= 0 && EmptyFolderAt(child, path / name) && ok;
      name_case::ForgetFolder(path / name);
      gone = ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      gone = ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0;
    }
    if (gone) name_case::Removed(path / name);
    ok = gone && ok;
  }
  ::closedir(dir);  // closes fd
  return ok;
}

}  // namespace

bool RemoveTreeNoFollow(const Path& directory) {
  struct stat st;
  // A missing path is success, since there is nothing to remove; any other lstat error fails.
  if (::lstat(directory.c_str(), &st) != 0) return errno == ENOENT;
  // A link or file given as the top is unlinked itself, never what it leads to.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(directory.c_str()) != 0) return false;
    name_case::Removed(directory);
    return true;
  }
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool emptied = EmptyFolderAt(fd, directory);
  // The folder is removed even after a failed emptying; success needs both steps.
  return EraseEmptyDirectory(directory) && emptied;
}

std::optional<std::vector<DirectoryEntry>> ListDirectory(const Path& directory) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    // When d_type gives nothing usable, or names a link, stat decides: a link to a folder lists as
    // a folder, a dangling link as not one.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) isDirectory = IsDirectory(directory / name);
    entries.push_back({std::move(name), isDirectory});
  }
  ::closedir(dir);
  // A stable order by name bytes, so that what is built from a folder does not depend on the filesystem.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

Path ResolveNameCase(const Path& path) {
  if (path.empty() || EntryExists(path)) return path;  // the common case: one call
  Path resolved;
  bool found = true;  // every component so far names an existing entry
  for (const Path& component : path) {
    const std::string& name = component.native();
    // After the first unmatched component no folder exists to search, so the rest are appended as
    // given.
    if (!found || IsSpecialComponent(name) || EntryExists(resolved / component)) {
      resolved /= component;
      continue;
    }
    // The kept names are asked first, sparing a directory scan per lookup.
    const auto kept = name_case::Find(resolved, name);
    const std::optional<std::string> match = kept ? *kept : FindIgnoringCase(resolved, name);
    found = match.has_value();
    resolved /= found ? PathFromUtf8(*match) : component;
  }
  return resolved;
}

bool ChangeCurrentDirectory(const Path& path) { return ::chdir(path.c_str()) == 0; }

std::optional<std::uint64_t> FreeBytesAvailable(const Path& path) {
  Path probe = path.empty() ? Path(".") : path;
  while (!FileExists(probe) && probe.has_parent_path() && probe.parent_path() != probe) probe = probe.parent_path();
  struct statvfs vfs;
  if (::statvfs(probe.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<File> File::Open(const Path& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::WriteExisting: flags |= O_WRONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  // Checked here because a process running as root could open a read-only file for writing anyway.
  if (mode != Mode::Read && ExistingReadOnlyFile(path)) return std::nullopt;
  // Refused in every mode; a read-only open of a directory would succeed.
  if (IsDirectory(path)) return std::nullopt;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
  if (flags & O_CREAT) name_case::Added(path);
  // The nonblocking exclusive lock makes a second appender fail at once; it lasts until the
  // descriptor closes.
  if (mode == Mode::Append && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return File(fd);
}

std::size_t File::Read(void* buffer, std::size_t size) { return ReadFd(FdOf(handle_), buffer, size); }

bool File::Write(const void* buffer, std::size_t size) { return WriteFd(FdOf(handle_), buffer, size); }

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(FdOf(handle_), static_cast<const char*>(buffer) + done, size - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Seek(std::uint64_t offset) { return ::lseek(FdOf(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0; }

std::optional<std::uint64_t> File::Size() const {
  struct stat st;
  if (::fstat(FdOf(handle_), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> File::CopyTo(File& out, std::uint64_t size) { return CopyBytes(FdOf(handle_), FdOf(out.handle_), size); }

bool File::Truncate(std::uint64_t length) { return ::ftruncate(FdOf(handle_), static_cast<off_t>(length)) == 0; }

bool File::Sync() { return ::fsync(FdOf(handle_)) == 0; }

// On Linux the write-back of the range starts without waiting; elsewhere nothing happens, and only
// Sync makes data durable.
void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  ::sync_file_range(FdOf(handle_), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

void File::Close() {
  if (handle_ != kNoHandle) ::close(FdOf(handle_));
  // The handle is reset, so a second Close does nothing.
  handle_ = kNoHandle;
}

bool WriteNewPrivateFile(const Path& path, std::string_view bytes) {
  // O_EXCL fails on any existing path, so nothing is overwritten; 0600 gives access to the owner
  // only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  name_case::Added(path);
  File file(fd);
  if (file.Write(bytes.data(), bytes.size()) && file.Sync()) return true;
  file.Close();
  // The partial file is deleted so no incomplete file stays; being 0600, it passes the read-only
  // check.
  EraseFile(path);
  return false;
}

Path UserStateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used; otherwise HOME/.local/state, or /tmp/.local/state
  // when HOME is unset or empty.
  if (state && *state == '/') return PathFromWide(Utf8ToWide(state));
  const char* home = std::getenv("HOME");
  return PathFromWide(Utf8ToWide(home && *home ? home : "/tmp")) / ".local" / "state";
}

bool WriteFileReplacing(const Path& path, std::string_view bytes) {
  // Unique per process and per write, so concurrent writers never share a temporary file.
  static std::atomic<unsigned> writes{0};
  Path temporary = path;
  // For example config.json.tmp4242-0 for the first write of process 4242.
  temporary += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(writes++);
  std::optional<File> file = File::Open(temporary, File::Mode::Create);
  bool written = file && file->Write(bytes.data(), bytes.size()) && file->Sync();
  if (file) file->Close();
  struct stat st;
  // The temporary takes the existing file's permission bits, so replacing keeps the mode; for a
  // new path the 0644 of the creating open stays.
  if (written && Stat(path, st)) written = ::chmod(temporary.c_str(), st.st_mode & 07777) == 0;
  // The rename swaps the whole file at once: readers see the old contents or the new, never a mix.
  if (written && RenameReplacing(temporary, path)) return true;
  // On any failure the temporary is deleted; name_case hears of it only if the unlink succeeds.
  if (::unlink(temporary.c_str()) == 0) name_case::Removed(temporary);
  return false;
}

}  // namespace platform
