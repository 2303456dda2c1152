/*
 * Reads the steady clock in milliseconds and cuts the count to 32 bits, so the value wraps at
 * 2^32.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::uint32_t Milliseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMilliseconds(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
