// The millisecond clock and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system timer.
std::uint32_t Milliseconds();
void SleepMilliseconds(std::uint32_t ms);

}  // namespace platform
