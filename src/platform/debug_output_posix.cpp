#include "platform/debug_output.h"

#include <atomic>
#include <cstdio>

#include "platform/text.h"

namespace platform {
namespace {
std::atomic<bool> enabled{false};
}

void EnableDebugOutput(bool on) { enabled = on; }

void DebugOutput(std::u16string_view text) {
  if (!enabled) return;
  std::string line = WideToUtf8(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
