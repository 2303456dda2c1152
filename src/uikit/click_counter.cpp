/*
 * Judges each press against the one before; a press completing a double click disarms the counter,
 * so a third press counts as a first.
 */
#include "uikit/click_counter.h"

#include <cmath>

namespace uikit {

bool ClickCounter::IsDoubleClick(std::uint32_t timeMs, double x, double y, int intervalMs, int distance) {
  // Unsigned subtraction stays correct across clock wraparound.
  const bool isDouble = armed_ && timeMs - lastTime_ <= static_cast<std::uint32_t>(intervalMs) &&
                        std::fabs(x - lastX_) <= distance && std::fabs(y - lastY_) <= distance;
  armed_ = !isDouble;
  lastTime_ = timeMs;
  lastX_ = x;
  lastY_ = y;
  return isDouble;
}

}  // namespace uikit
