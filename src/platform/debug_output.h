// The debugger-output line: one line per event for whoever is watching. Off unless enabled, so
// it never disturbs a terminal or a window.
#pragma once

#include <string_view>

namespace platform {

void EnableDebugOutput(bool enabled);
bool IsDebugOutputEnabled();
void DebugOutput(std::u16string_view text);

}  // namespace platform
