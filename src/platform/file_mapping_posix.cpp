#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/file_mapping.h"

namespace platform {

std::optional<FileMapping> FileMapping::Open(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {  // mmap refuses a length of 0
    ::close(fd);
    return FileMapping(nullptr, 0);
  }
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping keeps the file
  if (view == MAP_FAILED) return std::nullopt;
  return FileMapping(static_cast<const std::uint8_t*>(view), size);
}

void FileMapping::AdviseSequential() const {
  if (data_) ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_SEQUENTIAL);
}

std::optional<WritableFileMapping> WritableFileMapping::Create(const Path& path, std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  if (size == 0) {  // mmap refuses a length of 0
    ::close(fd);
    return WritableFileMapping(nullptr, 0);
  }
  // A write through a shared view to a block the disk has no room for kills the process
  // (SIGBUS); taken here, the blocks are there.
  void* view = MAP_FAILED;
  if (::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0) {
    view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);  // the mapping keeps the file
  if (view == MAP_FAILED) return std::nullopt;
  return WritableFileMapping(static_cast<std::uint8_t*>(view), static_cast<std::size_t>(size));
}

// Dirty pages of a shared file mapping stay in the page cache when they leave the process's
// tables, and are written to the file from there.
void WritableFileMapping::Evict(std::size_t length) const {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t whole = std::min(length, size_) / page * page;
  if (whole) ::madvise(data_, whole, MADV_DONTNEED);
}

template <typename Byte>
void MappedView<Byte>::Unmap() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}
template class MappedView<const std::uint8_t>;
template class MappedView<std::uint8_t>;

}  // namespace platform
