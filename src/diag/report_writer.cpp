/*
 * Each piece is formatted into a stack buffer of kBufferSize bytes and written in one call; a
 * failed write only sets failed_, and later pieces are still written.
 */
#include "diag/report_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace diag {

void ReportWriter::Write(const char* format, ...) {
  char buffer[kBufferSize];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the full length it wanted, so a 1500-character piece is cut to the 1023
  // bytes the buffer holds.
  const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof buffer - 1);
  if (!file_.Write(buffer, size)) failed_ = true;
}

void ReportWriter::WriteIndentedLine(const char* text, std::size_t length) {
  constexpr std::size_t kFrame = 3;  // the tab and the line end
  // At most 1020 characters of text: with the tab and the line end that makes 1023 bytes, leaving
  // room for the terminator.
  const int fitting = static_cast<int>(std::min(length, kBufferSize - 1 - kFrame));
  Write("\t%.*s\r\n", fitting, text);
}

}  // namespace diag
