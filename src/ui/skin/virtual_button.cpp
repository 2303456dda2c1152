/*
 * Windowless buttons run their callbacks only while enabled_ is exactly 1. MouseStateButton
 * repaints through the host on each change of mouse state, then runs the base callback, and
 * FourStateButton draws the bitmap of the current state.
 */
#include "ui/skin/virtual_button.h"

#include "uikit/dialog.h"

namespace ui {

void VirtualButton::Fire(const Callback& callback) {
  if (enabled_ != 1 || !callback) return;
  // hot_ is set before the callback runs, so the callback sees it set.
  hot_ = 1;
  callback(this);
}

void VirtualButton::OnMouseMove(int, int) { Fire(onMouseMove_); }
void VirtualButton::OnLButtonDown(int, int) { Fire(onLButtonDown_); }
void VirtualButton::OnMouseLeave() { Fire(onMouseLeave_); }
void VirtualButton::OnLButtonDblClk(int, int) { Fire(onLButtonDblClk_); }

bool VirtualButton::HitTest(int x, int y) const { return enabled_ == 1 && rect_.Contains(x, y); }

bool VirtualButton::IsInsideClip() const {
  return rect_.left >= clip_.left && rect_.right <= clip_.right && rect_.top >= clip_.top &&
         rect_.bottom <= clip_.bottom;
}

void VirtualButton::Redraw() {
  // With no host, or a destroyed window, the state change stands but nothing is painted.
  if (!host_ || !host_->IsWindow()) return;
  host_->InvalidateRect(DrawnArea(), true);
  host_->UpdateWindow();
}

void MouseStateButton::Enter(MouseState state) {
  // An unchanged state causes no repaint, so repeated moves over the button do not redraw it.
  if (enabled_ == 1 && mouseState_ != state) {
    mouseState_ = state;
    Redraw();
  }
}

void MouseStateButton::OnMouseMove(int x, int y) {
  Enter(kHover);
  VirtualButton::OnMouseMove(x, y);
}

void MouseStateButton::OnLButtonDown(int x, int y) {
  Enter(kPressed);
  VirtualButton::OnLButtonDown(x, y);
}

void MouseStateButton::OnMouseLeave() {
  Enter(kNormal);
  VirtualButton::OnMouseLeave();
}

void FourStateButton::Draw(uikit::Dc& dc) {
  if (enabled_ != 1 || !IsInsideClip()) return;
  dc.BitBlt(rect_.left + bitmapRect_.left, rect_.top + bitmapRect_.top, bitmapRect_.Width(), bitmapRect_.Height(),
            bitmaps_[GetState()], 0, 0);
}

bool FourStateButton::LoadStateBitmap(int state, int resourceId) {
  if (state < 0 || state > 3) return false;
  // A failed load still replaces the slot with an empty bitmap and returns false.
  bitmaps_[state] = uikit::Bitmap::Load(resourceId);
  return !bitmaps_[state].IsEmpty();
}

void FourStateButton::SetStateBitmap(int state, const uikit::Bitmap& bitmap) {
  if (state >= 0 && state <= 3) bitmaps_[state] = bitmap;
}

}  // namespace ui
