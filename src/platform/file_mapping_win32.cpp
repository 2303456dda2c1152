// The view keeps its file mapping object and the file open by itself, so both handles are closed
// as soon as the view exists. While the view lives the file cannot be replaced or deleted: a
// mapping is released before the file it maps is renamed over.
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/file_mapping.h"

namespace platform {
namespace {

// Closes the handle it was given, if any, when the opening ends.
class Handle {
 public:
  explicit Handle(HANDLE value) : value_(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(value_);
  }
  bool valid() const { return value_ != nullptr && value_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return value_; }

 private:
  HANDLE value_;
};

}  // namespace

std::optional<FileMapping> FileMapping::Open(const Path& path) {
  // A directory is not opened without FILE_FLAG_BACKUP_SEMANTICS, so only files get past here.
  const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  if (size.QuadPart == 0) return FileMapping(nullptr, 0);  // a mapping of 0 bytes is refused
  const Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return std::nullopt;
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return std::nullopt;
  return FileMapping(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
}

// Windows has no access hint for a view: its read-ahead of mapped files follows the page faults.
void FileMapping::AdviseSequential() const {}

std::optional<WritableFileMapping> WritableFileMapping::Create(const Path& path, std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() || size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return std::nullopt;
  }
  const Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  if (size == 0) return WritableFileMapping(nullptr, 0);  // a mapping of 0 bytes is refused
  // Setting the end of a file that is not sparse takes its clusters: a full disk fails here.
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())) return std::nullopt;
  const Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
  if (!mapping.valid()) return std::nullopt;
  void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr) return std::nullopt;
  return WritableFileMapping(static_cast<std::uint8_t*>(view), static_cast<std::size_t>(size));
}

// Unlocking pages that are not locked takes them out of the working set; modified ones go to the
// system's list of pages to write to the file.
void WritableFileMapping::Evict(std::size_t length) const {
  if (data_ && length) ::VirtualUnlock(data_, std::min(length, size_));
}

template <typename Byte>
void MappedView<Byte>::Unmap() {
  if (data_) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}
template class MappedView<const std::uint8_t>;
template class MappedView<std::uint8_t>;

}  // namespace platform
