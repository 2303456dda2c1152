/*
 * Turns each attempt that found a file held into the next pause, which doubles from the first
 * pause up to the cap and is cut to the time still left.
 */
#include "platform/held_file_retry.h"

#include <algorithm>

namespace platform {

std::optional<std::uint32_t> HeldFileRetry::AfterHeld(Clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  if (elapsed >= static_cast<long long>(timing_.giveUpAfterMs)) return std::nullopt;
  const std::uint64_t grown = std::uint64_t{timing_.firstPauseMs} << std::min<std::uint32_t>(pauses_++, 16);
  const std::uint64_t left = timing_.giveUpAfterMs - static_cast<std::uint64_t>(elapsed);
  // The pause is never below 1 ms. With 50 ms first, the fifth pause is 800 ms and the sixth is
  // capped at 1000.
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(std::min({grown, std::uint64_t{timing_.maxPauseMs}, left}), 1));
}

}  // namespace platform
