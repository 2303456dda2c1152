/*
 * Move operations and destructors for both mapping kinds: a move takes the other's pointer and
 * size and leaves it null and zero, so the moved-from object has nothing left for its destructor
 * to release.
 */
#include <utility>

#include "platform/file_mapping.h"

namespace platform {

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    // The view held now is released first, or it would stay mapped once overwritten.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileMapping::~FileMapping() { Release(); }

WritableFileMapping::WritableFileMapping(WritableFileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

WritableFileMapping& WritableFileMapping::operator=(WritableFileMapping&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

WritableFileMapping::~WritableFileMapping() { Release(); }

}  // namespace platform
