/*
 * Writes each debug line as UTF-8 to standard error, and only while debug output is enabled.
 */
#include "platform/debug_output.h"

#include <cstdio>

#include "platform/text.h"

namespace platform {

void DebugOutput(std::u16string_view text) {
  if (!IsDebugOutputEnabled()) return;
  std::string line = WideToUtf8(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
