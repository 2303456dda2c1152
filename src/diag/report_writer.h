// Writes a crash report piece by piece: each piece is formatted into one fixed buffer and
// written at once; a piece longer than the buffer is cut to fit.
#pragma once

#include <cstddef>

#include "platform/files.h"

// mingw's GCC checks "printf" formats against the Microsoft runtime's; the C++ library has
// the GNU formats in use (%zu, %llX).
#if defined(_WIN32) && !defined(__clang__)
#define DIAG_PRINTF_FORMAT gnu_printf
#else
#define DIAG_PRINTF_FORMAT printf
#endif

namespace diag {

class ReportWriter {
 public:
  static constexpr std::size_t kBufferSize = 1024;

  explicit ReportWriter(platform::File& file) : file_(file) {}

  void Write(const char* format, ...) __attribute__((format(DIAG_PRINTF_FORMAT, 2, 3)));
  // "\t<text>\r\n", the text cut so that the line end still fits.
  void WriteIndentedLine(const char* text, std::size_t length);

  bool Failed() const { return failed_; }

 private:
  platform::File& file_;
  bool failed_ = false;
};

}  // namespace diag
