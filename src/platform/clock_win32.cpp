#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::uint32_t Milliseconds() { return static_cast<std::uint32_t>(::GetTickCount64()); }

void SleepMilliseconds(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace platform
