// What the fuzz targets share: a check that makes libFuzzer keep the input as a crash, and a
// sandbox in which targets that work on files do their work, with a check that nothing outside
// their work folder changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace fuzz {

// Prints what did not hold and aborts; libFuzzer saves the input that led here.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool holds, std::string_view what) {
  if (!holds) Fail(what);
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
// Little-endian UTF-16 units from the bytes (an odd last byte is dropped).
std::u16string Units(std::string_view bytes);

// The base the delta target applies its inputs to; the seeds' deltas are made from it.
std::span<const std::uint8_t> DeltaBase();

// A folder of this process below $TMPDIR, removed at exit: work/ for the target, and beside it
// outside/ with a file the target must never touch.
class Sandbox {
 public:
  static Sandbox& Get();
  const platform::Path& work() const { return work_; }
  // Empties work/ for the next input.
  void Reset();
  // Writes a file below work/ (creating its folders) and returns its path.
  platform::Path Write(const platform::Path& relative, std::string_view bytes);
  // Aborts when anything beside work/ was created, changed or removed.
  void CheckOutsideUnchanged() const;

 private:
  Sandbox();
  platform::Path root_, work_, outside_;
};

}  // namespace fuzz
