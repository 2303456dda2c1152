// Directory locks as a named mutex whose name is the directory's identity on its volume (serial
// number and file index), so that every path to one directory names one lock. The lock is held
// by whoever created the mutex; an attempt that finds it existing is refused and closes its
// handle at once. The system closes the handle of a process that ends in any way, which
// releases the lock. Nothing is created in the directory, and nothing keeps it open.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/directory_lock.h"

namespace platform {
namespace {

std::optional<std::wstring> LockName(const Path& directory) {
  HANDLE handle = ::CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\autopatch-directory-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber), static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  return std::wstring(name);
}

}  // namespace

std::unique_ptr<DirectoryLock> DirectoryLock::TryAcquire(const Path& directory, Result* result) {
  *result = Result::Unavailable;
  const std::optional<std::wstring> name = LockName(directory);
  if (!name) return nullptr;
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, name->c_str());
  if (!handle) return nullptr;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    *result = Result::Busy;
    return nullptr;
  }
  *result = Result::Acquired;
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<std::intptr_t>(handle)));
}

DirectoryLock::~DirectoryLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace platform
