// Files and directories with the semantics the system relies on (read-only state, delete,
// rename, copy, last-write time, free space, enumeration) and a small binary file object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/path_text.h"

namespace platform {

// Paths from and to the system's wide text. Both "\" and "/" in wide text separate components.
Path PathFromWide(std::u16string_view wide);
std::u16string PathToWide(const Path& path);

bool FileExists(const Path& path);  // a file or a directory
bool IsDirectory(const Path& path);
// The path itself is a symbolic link (whatever it points at, or nothing).
bool IsSymbolicLink(const Path& path);
// What the path itself names, a link not followed: a publisher's tree holds only files and folders.
enum class EntryKind { kMissing, kFile, kDirectory, kLink, kSpecial /* FIFO, socket, device */ };
EntryKind KindOf(const Path& path);
std::optional<std::uint64_t> FileLength(const Path& path);
// Milliseconds since the epoch; nullopt when the file cannot be examined.
std::optional<std::int64_t> LastWriteTime(const Path& path);

// Another program (the game, a virus scanner, an indexer) may hold a file open so that it cannot
// be replaced or deleted: on Windows, a rename, a delete and an open (but for appending) of such a
// file are tried again while it is held, for about ten seconds (HeldFileRetry), before they fail
// with the system's error. Linux lets open files be replaced and deleted: nothing waits there.
//
// Whether another program holds the file so that it cannot be replaced or deleted now.
bool HeldByAnotherProgram(const Path& path);
// Waits, as long as a rename would, while another program holds the file; false when it is held
// still.
bool WaitWhileHeld(const Path& path);
// After a file operation failed with error: the file another program holds, when that is why it
// failed (the first of files that is held, or the first one given when none is held any more);
// nullopt when the failure has another cause.
std::optional<Path> HeldFileOf(std::error_code error, std::initializer_list<Path> files);

void MakeWritable(const Path& path);  // clears the read-only state; errors ignored
bool SetReadOnly(const Path& path);
bool IsReadOnly(const Path& path);
bool EraseFile(const Path& path);            // a read-only file is not deleted (as on Windows)
bool EraseEmptyDirectory(const Path& path);  // an empty directory only
// Fails when the target exists, as the Windows move does.
bool RenameFile(const Path& from, const Path& to);
// Replaces the target when it exists (atomic on one filesystem).
bool RenameReplacing(const Path& from, const Path& to);
bool DuplicateFile(const Path& from, const Path& to, bool failIfExists);
bool MakeDirectory(const Path& path);      // an existing directory is no error
bool MakeDirectoryPath(const Path& path);  // every missing level
bool SyncDirectory(const Path& directory);   // makes renames in it durable
// Removes a folder and everything below it without following a link anywhere, the folder itself
// included: a link is removed, never what it points at; a read-only file goes too. False when
// something stays. The one recursive delete of the tree (the shader cache, the staging folder
// of the data pack, a release's staging folder).
bool RemoveTreeNoFollow(const Path& directory);

struct DirectoryEntry {
  std::string name;  // UTF-8
  bool isDirectory = false;
};
// Entries of one directory, without "." and ".."; nullopt when it cannot be enumerated.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const Path& directory);

// The user's folder for state that outlives a run: $XDG_STATE_HOME when it is an absolute path,
// else ~/.local/state.
Path UserStateDirectory();

// The path as a Windows file system finds it, which ignores case in names: each component
// without an exact match names the existing entry of its folder that equals it without regard to
// ASCII case (the first in byte order when several do). A component that matches nothing, and
// everything below it, keeps the name as given, so a new file gets the name it was asked for.
Path ResolveNameCase(const Path& path);

Path CurrentDirectory();
bool ChangeCurrentDirectory(const Path& path);

// Bytes available to this user on the filesystem that holds path.
std::optional<std::uint64_t> FreeBytesAvailable(const Path& path);

// A binary file, closed when destroyed.
class File {
 public:
  enum class Mode {
    Read,           // existing file, read only
    ReadWrite,      // existing file, read and write, no truncation
    WriteExisting,  // existing file, write only, no truncation
    Create,         // created or truncated, read and write
    // Created when missing, kept, every write at its end; not shared: fails while another
    // holder has it open in this mode.
    Append,
  };
  static std::optional<File> Open(const Path& path, Mode mode);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::size_t Read(void* buffer, std::size_t size);  // fewer at the end of the file or on error
  bool ReadExact(void* buffer, std::size_t size);
  bool Write(const void* buffer, std::size_t size);  // all of it or false
  // Writes all of it at offset in one call, without a seek first; where Read and Write go on
  // afterwards is not defined (seek before them).
  bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t size);
  bool Seek(std::uint64_t offset);
  std::optional<std::uint64_t> Size() const;
  bool Truncate(std::uint64_t length);
  bool Sync();  // flushes to the storage device
  // Starts writing the range to the storage device and returns at once, so that a long write
  // reaches the disk while it goes on and the Sync at its end finds little left to do. Only a
  // hint: it does nothing where the system has no such call, and it never makes a write durable.
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);
  // Copies up to size bytes from this file's position to out's position, inside the kernel where
  // the filesystem allows it. Returns the bytes copied (fewer when this file ends first), or
  // nullopt when reading or writing failed.
  std::optional<std::uint64_t> CopyTo(File& out, std::uint64_t size);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  friend bool WriteNewPrivateFile(const Path& path, std::string_view bytes);
  // The system's handle of the open file, whatever its kind there; kNoHandle when closed.
  static constexpr std::intptr_t kNoHandle = -1;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNoHandle;
};

std::optional<std::string> ReadWholeFile(const Path& path);
bool WriteWholeFile(const Path& path, std::string_view bytes);
// Creates the file readable and writable by its owner only (a secret key); false when it exists
// already or cannot be written completely (nothing is left then).
bool WriteNewPrivateFile(const Path& path, std::string_view bytes);
// Writes the bytes beside the file, flushes them to the disk and renames them over it: a crash
// leaves the old content or the new one, never a mix. The file keeps its permissions. False
// when it cannot be written; no temporary file is left then.
bool WriteFileReplacing(const Path& path, std::string_view bytes);

}  // namespace platform
