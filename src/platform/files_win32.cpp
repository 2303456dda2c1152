// Files on Windows: the system's own rules are the real ones here. A read-only file cannot be
// written, replaced or deleted; a file open for reading cannot be replaced or deleted until it
// is closed (files are opened without sharing deletion); names are found without regard to case
// by the file system itself. What another program holds is waited for (HeldFileRetry).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/held_file_retry.h"
#include "platform/text.h"

namespace platform {
namespace {

const wchar_t* Wide(const Path& path) { return path.c_str(); }

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD Attributes(const Path& path) { return ::GetFileAttributesW(Wide(path)); }

bool Exists(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }

bool Has(DWORD attributes, DWORD flag) { return Exists(attributes) && (attributes & flag) != 0; }

std::optional<WIN32_FILE_ATTRIBUTE_DATA> AttributeData(const Path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) return std::nullopt;
  return data;
}

bool IsSharingError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Whether an operation on the files failed because another program holds one of them. A file
// held without sharing deletion makes a rename or delete fail with "access denied" too (so
// Wine does), which a read-only file, a folder or missing rights also give: then the files
// themselves are asked.
bool FailedOnHeldFile(DWORD error, const Path& file, const Path& other) {
  if (IsSharingError(error)) return true;
  return error == ERROR_ACCESS_DENIED &&
         (HeldByAnotherProgram(file) || (!other.empty() && HeldByAnotherProgram(other)));
}

// Makes the attempt again while it fails on a file another program holds, until the time is up;
// the system's error of the last attempt stays the thread's last error.
template <typename Attempt>
bool WhileHeld(const Path& file, const Path& other, Attempt attempt) {
  HeldFileRetry retry(HeldFileTiming{}, HeldFileRetry::Clock::now());
  for (;;) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    const auto pause = FailedOnHeldFile(error, file, other) ? retry.AfterHeld(HeldFileRetry::Clock::now()) : std::nullopt;
    if (!pause) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(*pause);
  }
}

bool Move(const Path& from, const Path& to, DWORD flags) {
  return WhileHeld(to, from, [&] { return ::MoveFileExW(Wide(from), Wide(to), flags | MOVEFILE_WRITE_THROUGH) != 0; });
}

bool Erase(const Path& path) {
  return WhileHeld(path, {}, [&] { return ::DeleteFileW(Wide(path)) != 0; });
}

std::string NameOf(const WIN32_FIND_DATAW& entry) {
  return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(entry.cFileName)));
}

bool IsDotEntry(const WIN32_FIND_DATAW& entry) {
  return std::wstring_view(entry.cFileName) == L"." || std::wstring_view(entry.cFileName) == L"..";
}

// Calls visit for every entry of the directory but "." and ".."; false when it cannot be listed.
template <typename Visit>
bool ForEachEntry(const Path& directory, Visit visit) {
  const Path pattern = (directory.empty() ? Path(L".") : directory) / L"*";
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW(Wide(pattern), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (!IsDotEntry(entry)) visit(entry);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return true;
}

std::int64_t FileTimeToEpochMilliseconds(const FILETIME& time) {
  constexpr std::int64_t kEpochOffset = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns
  const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - kEpochOffset) / 10000;
}

}  // namespace

std::error_code LastSystemError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::string ErrorText(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || !text) return "error " + std::to_string(error.value());
  std::u16string words(reinterpret_cast<const char16_t*>(text), length);
  ::LocalFree(text);
  // One line: the message's own line end goes, and so does a final full stop of either script.
  while (!words.empty() && (words.back() == u'\r' || words.back() == u'\n' || words.back() == u' ' ||
                            words.back() == u'.' || words.back() == u'\u3002')) {
    words.pop_back();
  }
  return WideToUtf8(words);
}

Path PathFromWide(std::u16string_view wide) { return Path(std::wstring(wide.begin(), wide.end())); }

std::u16string PathToWide(const Path& path) {
  const std::wstring& native = path.native();
  return std::u16string(native.begin(), native.end());
}

bool FileExists(const Path& path) { return Exists(Attributes(path)); }

bool IsDirectory(const Path& path) { return Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY); }

bool IsSymbolicLink(const Path& path) { return Has(Attributes(path), FILE_ATTRIBUTE_REPARSE_POINT); }

EntryKind KindOf(const Path& path) {
  const DWORD attributes = Attributes(path);
  if (!Exists(attributes)) return EntryKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kDirectory;
  return attributes & FILE_ATTRIBUTE_DEVICE ? EntryKind::kSpecial : EntryKind::kFile;
}

std::optional<std::uint64_t> FileLength(const Path& path) {
  const auto data = AttributeData(path);
  if (!data || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return (static_cast<std::uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
}

std::optional<std::int64_t> LastWriteTime(const Path& path) {
  const auto data = AttributeData(path);
  if (!data) return std::nullopt;
  return FileTimeToEpochMilliseconds(data->ftLastWriteTime);
}

// Asking for the right to delete the file fails while any holder of it does not share deletion.
bool HeldByAnotherProgram(const Path& path) {
  HANDLE probe = ::CreateFileW(Wide(path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return IsSharingError(::GetLastError());
  ::CloseHandle(probe);
  return false;
}

bool WaitWhileHeld(const Path& path) {
  return WhileHeld(path, {}, [&] {
    if (!HeldByAnotherProgram(path)) return true;
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  });
}

std::optional<Path> HeldFileOf(std::error_code error, std::initializer_list<Path> files) {
  if (error.category() != std::system_category()) return std::nullopt;
  const auto code = static_cast<DWORD>(error.value());
  if (!IsSharingError(code) && code != ERROR_ACCESS_DENIED) return std::nullopt;
  const Path* first = nullptr;
  for (const Path& file : files) {
    if (file.empty()) continue;
    if (HeldByAnotherProgram(file)) return file;
    if (!first) first = &file;
  }
  // Released since: a sharing error still says that another program held it.
  if (first && IsSharingError(code)) return *first;
  return std::nullopt;
}

void MakeWritable(const Path& path) {
  const DWORD attributes = Attributes(path);
  if (Has(attributes, FILE_ATTRIBUTE_READONLY)) ::SetFileAttributesW(Wide(path), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool SetReadOnly(const Path& path) {
  const DWORD attributes = Attributes(path);
  return Exists(attributes) && ::SetFileAttributesW(Wide(path), attributes | FILE_ATTRIBUTE_READONLY);
}

bool IsReadOnly(const Path& path) { return Has(Attributes(path), FILE_ATTRIBUTE_READONLY); }

bool EraseFile(const Path& path) { return Erase(path); }

bool EraseEmptyDirectory(const Path& path) { return ::RemoveDirectoryW(Wide(path)); }

bool RenameFile(const Path& from, const Path& to) { return Move(from, to, 0); }

bool RenameReplacing(const Path& from, const Path& to) { return Move(from, to, MOVEFILE_REPLACE_EXISTING); }

bool DuplicateFile(const Path& from, const Path& to, bool failIfExists) {
  // A read-only target is never overwritten (Wine's copy would replace it).
  if (IsDirectory(from) || IsReadOnly(to)) return false;
  return ::CopyFileW(Wide(from), Wide(to), failIfExists);
}

bool MakeDirectory(const Path& path) {
  if (::CreateDirectoryW(Wide(path), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

// Renames are made durable by MOVEFILE_WRITE_THROUGH; a directory has nothing else to flush.
bool SyncDirectory(const Path& directory) { return IsDirectory(directory); }

bool RemoveTreeNoFollow(const Path& directory) {
  const DWORD attributes = Attributes(directory);
  if (!Exists(attributes)) return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
  // A link (a symbolic link or a junction) is removed itself, never what it leads to.
  const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(Wide(directory), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!isFolder) return Erase(directory);
  bool ok = true;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<Path> children;
    ok = ForEachEntry(directory, [&](const WIN32_FIND_DATAW& entry) { children.push_back(directory / entry.cFileName); });
    for (const Path& child : children) ok = RemoveTreeNoFollow(child) && ok;
  }
  return ::RemoveDirectoryW(Wide(directory)) && ok;
}

std::optional<std::vector<DirectoryEntry>> ListDirectory(const Path& directory) {
  std::vector<DirectoryEntry> entries;
  const bool listed = ForEachEntry(directory, [&](const WIN32_FIND_DATAW& entry) {
    entries.push_back({NameOf(entry), (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  });
  if (!listed) return std::nullopt;
  // A stable order by name bytes, so that what is built from a folder does not depend on the filesystem.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

Path UserStateDirectory() {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local && *local) return Path(std::wstring(local));
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
  return Path(std::wstring(temporary, length));
}

// The file system ignores case in names itself.
Path ResolveNameCase(const Path& path) { return path; }

bool ChangeCurrentDirectory(const Path& path) { return ::SetCurrentDirectoryW(Wide(path)); }

std::optional<std::uint64_t> FreeBytesAvailable(const Path& path) {
  Path probe = path.empty() ? Path(L".") : path;
  while (!FileExists(probe) && probe.has_parent_path() && probe.parent_path() != probe) probe = probe.parent_path();
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(Wide(probe), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::optional<File> File::Open(const Path& path, Mode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // Others may read and write an open file but not delete or replace it, as a program opening
  // it through the C runtime allows; an appended log is written by one holder only.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (mode) {
    case Mode::Read: break;
    case Mode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case Mode::WriteExisting: access = GENERIC_WRITE; break;
    case Mode::Create: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case Mode::Append:
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      share = FILE_SHARE_READ;
      break;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const auto open = [&] {
    handle = ::CreateFileW(Wide(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  };
  // An appended file is kept by one holder at a time: another finds it taken at once.
  const bool opened = mode == Mode::Append ? open() : WhileHeld(path, {}, open);
  if (!opened) return std::nullopt;
  return File(reinterpret_cast<std::intptr_t>(handle));
}

std::size_t File::Read(void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(handle_), static_cast<char*>(buffer) + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool File::Write(const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(HandleOf(handle_), static_cast<const char*>(buffer) + done, want, &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    // On a handle opened for plain (not overlapped) use, the offset places the write and the
    // call waits for it.
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD written = 0;
    if (!::WriteFile(HandleOf(handle_), static_cast<const char*>(buffer) + done, want, &written, &at) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool File::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(HandleOf(handle_), to, nullptr, FILE_BEGIN);
}

std::optional<std::uint64_t> File::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(HandleOf(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::uint64_t> File::CopyTo(File& out, std::uint64_t size) {
  static constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
    const std::size_t got = Read(buffer.data(), want);
    if (got == 0) break;
    if (!out.Write(buffer.data(), got)) return std::nullopt;
    copied += got;
  }
  return copied;
}

// The position stays where it was, as ftruncate leaves it.
bool File::Truncate(std::uint64_t length) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(HandleOf(handle_), zero, &position, FILE_CURRENT)) return false;
  const bool ok = Seek(length) && ::SetEndOfFile(HandleOf(handle_));
  return ::SetFilePointerEx(HandleOf(handle_), position, nullptr, FILE_BEGIN) && ok;
}

bool File::Sync() { return ::FlushFileBuffers(HandleOf(handle_)); }

// Windows has no call that starts the write-back of a range without waiting for it.
void File::StartWriteBack(std::uint64_t, std::uint64_t) {}

void File::Close() {
  if (handle_ != kNoHandle) ::CloseHandle(HandleOf(handle_));
  handle_ = kNoHandle;
}

bool WriteNewPrivateFile(const Path& path, std::string_view bytes) {
  // The user's own folders are private to the user already; the file is new, never replaced.
  HANDLE handle = ::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  File file(reinterpret_cast<std::intptr_t>(handle));
  if (file.Write(bytes.data(), bytes.size()) && file.Sync()) return true;
  file.Close();
  EraseFile(path);
  return false;
}

bool WriteFileReplacing(const Path& path, std::string_view bytes) {
  // Unique per process and per write, so concurrent writers never share a temporary file.
  static std::atomic<unsigned> writes{0};
  Path temporary = path;
  temporary += L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(writes++);
  std::optional<File> file = File::Open(temporary, File::Mode::Create);
  bool written = file && file->Write(bytes.data(), bytes.size()) && file->Sync();
  if (file) file->Close();
  // A read-only file cannot be replaced: it is made writable for the rename and read-only again.
  const bool readOnly = IsReadOnly(path);
  if (readOnly) MakeWritable(path);
  if (written && RenameReplacing(temporary, path)) {
    if (readOnly) SetReadOnly(path);
    return true;
  }
  if (readOnly) SetReadOnly(path);
  ::DeleteFileW(Wide(temporary));
  return false;
}

}  // namespace platform
