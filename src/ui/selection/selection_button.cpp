/*
 * Routes the windowless buttons' mouse handlers into their callbacks, and gives the scroll arrow a
 * state that each move, press or leave sets before the callback runs, with a repaint through the
 * redraw sink only when that state changes.
 */
#include "ui/selection/selection_button.h"

#include "ui/selection/selection_painter.h"

namespace ui {

void SelectionButton::OnMouseMove(int, int) { Call(onMouseMove_); }
void SelectionButton::OnLButtonDown(int, int) { Call(onLButtonDown_); }
void SelectionButton::OnMouseLeave() { Call(onMouseLeave_); }
void SelectionButton::OnLButtonDblClk(int, int) { Call(onLButtonDblClk_); }

bool SelectionButton::IsInsideClip() const {
  return rect_.left >= clip_.left && rect_.right <= clip_.right && rect_.top >= clip_.top &&
         rect_.bottom <= clip_.bottom;
}

void SelectionButton::Invalidate(const Rect& rect) const {
  // Without a redraw sink nothing is repainted.
  if (sink_) sink_->InvalidateRect(rect);
}

void SelectionButton::Call(const Callback& callback) {
  // A disabled button or an unset callback does nothing and leaves hot unchanged; otherwise hot is
  // set before the callback sees the button.
  if (!enabled_ || !callback) return;
  hot_ = true;
  callback(*this);
}

ArrowButton::ArrowButton(int normal, int hover, int pressed, int fourth) : bitmaps_{normal, hover, pressed, fourth} {
  SetEnabled(true);
}

void ArrowButton::ChangeState(State state) {
  // A disabled arrow keeps its state, and an unchanged state asks for no repaint.
  if (!IsEnabled() || state_ == state) return;
  state_ = state;
  Redraw();
}

void ArrowButton::OnMouseMove(int x, int y) {
  ChangeState(kHover);
  SelectionButton::OnMouseMove(x, y);
}

void ArrowButton::OnLButtonDown(int x, int y) {
  ChangeState(kPressed);
  SelectionButton::OnLButtonDown(x, y);
}

void ArrowButton::OnMouseLeave() {
  ChangeState(kNormal);
  SelectionButton::OnMouseLeave();
}

void ArrowButton::Draw(SelectionPainter& painter) {
  // Only an enabled arrow lying wholly inside its clip rectangle is drawn; one partly outside is
  // skipped.
  if (IsEnabled() && IsInsideClip()) painter.DrawArrow(*this);
}

}  // namespace ui
