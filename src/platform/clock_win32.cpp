#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::uint32_t Milliseconds() { return static_cast<std::uint32_t>(::GetTickCount64()); }

// Sleep's own timer and the tick count advance in steps of their own (about 15.6 ms on most
// machines), so Sleep(20) may end when the tick count has moved 16 ms only. A wait measured
// with Milliseconds() must last what it asked for: the rest is slept in short steps.
void SleepMilliseconds(std::uint32_t ms) {
  const std::uint32_t start = Milliseconds();
  ::Sleep(ms);
  while (static_cast<std::uint32_t>(Milliseconds() - start) < ms) ::Sleep(1);
}

}  // namespace platform
