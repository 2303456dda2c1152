// Whole files mapped into memory: large inputs (a delta's base, a new game file) are read by the
// page as they are touched instead of being copied into memory whole, and a large output (a
// delta's result) is written in place, its pages left to the system's cache of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/path_text.h"

namespace platform {

// A view of a whole file, moved with its owner and unmapped when the last owner goes. Byte is
// const for a view that is only read.
template <typename Byte>
class MappedView {
 public:
  MappedView(MappedView&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedView& operator=(MappedView&& other) noexcept {
    if (this != &other) {
      Unmap();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView() { Unmap(); }

  std::span<Byte> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 protected:
  MappedView(Byte* data, std::size_t size) : data_(data), size_(size) {}
  Byte* data_ = nullptr;
  std::size_t size_ = 0;

 private:
  void Unmap();  // by each system, for both kinds of view
};

class FileMapping : public MappedView<const std::uint8_t> {
 public:
  // nullopt when the file cannot be opened or mapped. An empty file maps to an empty view.
  static std::optional<FileMapping> Open(const Path& path);
  // Tells the system the view is read from front to back (read-ahead, early reuse of pages).
  void AdviseSequential() const;

 private:
  using MappedView::MappedView;
};

// A new file of a known size, mapped for reading and writing. The file's space is taken when it
// is made, so a full disk fails Create instead of faulting a later write through the view.
class WritableFileMapping : public MappedView<std::uint8_t> {
 public:
  // Creates (or truncates) the file at path with size bytes; nullopt when it cannot be made,
  // its space cannot be taken or it cannot be mapped.
  static std::optional<WritableFileMapping> Create(const Path& path, std::uint64_t size);
  // Takes the whole pages of the first `length` bytes out of the process's memory. What was
  // written stays in the file; a page touched again is read back in.
  void Evict(std::size_t length) const;

 private:
  using MappedView::MappedView;
};

}  // namespace platform
