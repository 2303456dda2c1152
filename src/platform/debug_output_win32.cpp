#include <windows.h>

#include <atomic>
#include <string>

#include "platform/debug_output.h"

namespace platform {
namespace {
std::atomic<bool> enabled{false};
}

void EnableDebugOutput(bool on) { enabled = on; }

// The debugger's output window, or a tool that watches it.
void DebugOutput(std::u16string_view text) {
  if (!enabled) return;
  const std::wstring line(text.begin(), text.end());
  ::OutputDebugStringW(line.c_str());
}

}  // namespace platform
