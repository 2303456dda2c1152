#include <windows.h>

#include <string>

#include "platform/debug_output.h"

namespace platform {

// The debugger's output window, or a tool that watches it.
void DebugOutput(std::u16string_view text) {
  if (!IsDebugOutputEnabled()) return;
  const std::wstring line(text.begin(), text.end());
  ::OutputDebugStringW(line.c_str());
}

}  // namespace platform
