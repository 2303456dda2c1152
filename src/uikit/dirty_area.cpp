/*
 * Gathers repaint requests by union into one bounding rectangle, erase sticking once any request
 * asked for it; Take hands both over and resets.
 */
#include "uikit/dirty_area.h"

namespace uikit {

bool DirtyArea::Add(const Rect& rect, bool erase, const Rect& bounds) {
  const Rect inside = rect.Intersect(bounds);
  if (inside.IsEmpty()) return false;
  area_ = area_.Union(inside);
  erase_ = erase_ || erase;
  return true;
}

DirtyArea::Pending DirtyArea::Take(const Rect& bounds) {
  const Pending pending{area_.Intersect(bounds), erase_};
  area_ = {};
  erase_ = false;
  return pending;
}

}  // namespace uikit
