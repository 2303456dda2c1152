// A whole file mapped read-only into memory: large inputs (a delta's base, a new game file) are
// read by the page as they are touched instead of being copied into memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/path_text.h"

namespace platform {

class FileMapping {
 public:
  // nullopt when the file cannot be opened or mapped. An empty file maps to an empty view.
  static std::optional<FileMapping> Open(const Path& path);

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  // Tells the system the view is read from front to back (read-ahead, early reuse of pages).
  void AdviseSequential() const;

 private:
  FileMapping(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Release();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
