// Whole files mapped into memory: large inputs (a delta's base, a new game file) are read by the
// page as they are touched instead of being copied into memory whole, and a large output (a
// delta's result) is written in place, its pages left to the system's cache of the file.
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

// A new file of a known size, mapped for reading and writing. The file's space is taken when it
// is made, so a full disk fails Create instead of faulting a later write through the view.
class WritableFileMapping {
 public:
  // Creates (or truncates) the file at path with size bytes; nullopt when it cannot be made,
  // its space cannot be taken or it cannot be mapped.
  static std::optional<WritableFileMapping> Create(const Path& path, std::uint64_t size);

  WritableFileMapping(WritableFileMapping&& other) noexcept;
  WritableFileMapping& operator=(WritableFileMapping&& other) noexcept;
  WritableFileMapping(const WritableFileMapping&) = delete;
  WritableFileMapping& operator=(const WritableFileMapping&) = delete;
  ~WritableFileMapping();

  std::span<std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  // Takes the whole pages of the first `length` bytes out of the process's memory. What was
  // written stays in the file; a page touched again is read back in.
  void Evict(std::size_t length) const;

 private:
  WritableFileMapping(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
