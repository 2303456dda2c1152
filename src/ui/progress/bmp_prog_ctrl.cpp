#include "ui/progress/bmp_prog_ctrl.h"

#include <algorithm>

#include "ui/skin/skin_pictures.h"
#include "uikit/dialog.h"

namespace ui {

CBmpProgCtrl::CBmpProgCtrl() : background_(uikit::Bitmap::Load(skin::kBarTrough.id)) {}

void CBmpProgCtrl::SetRect(const uikit::Rect& rect) {
  rect_ = rect;
  if (IsWindow()) MoveWindow(rect);
}

void CBmpProgCtrl::SetRange(int a, int b) {
  minimum_ = std::min(a, b);
  maximum_ = std::max(a, b);
}

bool CBmpProgCtrl::SetPos(int position) {
  if (position < minimum_ || position > maximum_) {
    InvalidateInOwner(rect_);
    return false;
  }
  // Only the strip between the old and the new end of the fill changes, whichever way it moved
  // (a bar empties back when the next file starts).
  const int oldRight = FilledRect(Fraction()).right;
  position_ = position;
  const int newRight = FilledRect(Fraction()).right;
  InvalidateInOwner({std::min(oldRight, newRight), rect_.top, std::max(oldRight, newRight), rect_.bottom});
  return true;
}

void CBmpProgCtrl::InvalidateInOwner(const uikit::Rect& rect) const {
  if (owner_ && owner_->IsWindow()) owner_->InvalidateRect(rect, false);
}

// A range of one value would divide by zero, and a position above a range that starts at 1
// would fill past the bar's end; both are held to the bar.
double CBmpProgCtrl::Fraction() const {
  if (maximum_ <= minimum_) return 0.0;
  const double fraction = static_cast<double>(position_) / static_cast<double>(maximum_ - minimum_);
  return std::clamp(fraction, 0.0, 1.0);
}

uikit::Rect CBmpProgCtrl::FilledRect(double fraction) const {
  const int width = static_cast<int>(rect_.Width() * fraction);
  return uikit::Rect::FromSize(rect_.left, rect_.top, width, rect_.Height());
}

void CBmpProgCtrl::Draw(uikit::Dc& dc, int x, int y) const {
  const double fraction = Fraction();
  const int w = rect_.Width();
  const int h = rect_.Height();
  if (!background_.IsEmpty()) dc.StretchBlt(x, y, w, h, background_, 0, 0, background_.Width(), background_.Height());
  if (fill_.IsEmpty()) return;
  const int filled = static_cast<int>(w * fraction);
  const int source = static_cast<int>(fill_.Width() * fraction);
  if (filled > 0 && source > 0) dc.StretchBlt(x, y, filled, h, fill_, 0, 0, source, fill_.Height());
}

}  // namespace ui
