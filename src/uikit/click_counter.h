// Tells a second press from a first: the system reports the second press of a double click as
// a double click instead of a press, and a third press as a press again.
#pragma once

#include <cstdint>

namespace uikit {

class ClickCounter {
 public:
  // A press at `timeMs` (the event's clock) at the screen point (x, y): true when it comes
  // within `intervalMs` and `distance` pixels of a first press.
  bool IsDoubleClick(std::uint32_t timeMs, double x, double y, int intervalMs, int distance);

 private:
  std::uint32_t lastTime_ = 0;
  double lastX_ = -1e9, lastY_ = -1e9;
  bool armed_ = false;
};

}  // namespace uikit
