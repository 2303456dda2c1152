/*
 * Keeps a file open for reading on Windows without sharing deletion, and closes it either at once
 * or later from a background thread. The handle is stored atomically and Release swaps it out, so
 * the thread, the destructor and a direct call close it at most once between them.
 */
#include "support/file_holder.h"

#include <windows.h>

namespace testsupport {

FileHolder::FileHolder(const platform::Path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FileHolder::~FileHolder() {
  // ending_ is set first so the releaser thread cuts its waits short, and the join does not sit
  // out the whole delay.
  ending_ = true;
  if (releaser_.joinable()) releaser_.join();
  Release();
}

void FileHolder::ReleaseLater(std::chrono::milliseconds delay, std::function<bool()> when) {
  releaser_ = std::thread([this, delay, when = std::move(when)] {
    while (when && !when() && !ending_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until && !ending_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Release();
  });
}

void FileHolder::Release() {
  const std::intptr_t handle = handle_.exchange(kNone);
  if (handle != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace testsupport
