// What part of a window waits to be drawn again, and whether its background is to be erased
// first: requests gather into one rectangle until the drawing takes them.
#pragma once

#include "uikit/geometry.h"

namespace uikit {

class DirtyArea {
 public:
  struct Pending {
    Rect area;
    bool erase = false;
  };

  // Adds the part of `rect` inside `bounds`; false when none of it is inside.
  bool Add(const Rect& rect, bool erase, const Rect& bounds);
  // What is pending inside `bounds` (an empty area: nothing); nothing is pending afterwards.
  Pending Take(const Rect& bounds);

 private:
  Rect area_;
  bool erase_ = false;
};

}  // namespace uikit
