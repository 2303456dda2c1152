/*
 * Applies the push button rules as plain state changes. Each event returns a ButtonReaction
 * telling the window code whether to repaint, take focus or click. SetPushed is the only place
 * pushed_ changes, and it asks for a repaint only on a real change.
 */
#include "uikit/push_button_state.h"

#include <algorithm>

namespace uikit {

bool PushButtonState::Hits(int x, int y) const {
  // The size box bounds every hit. For example, with size 40×20 and a shape rectangle reaching
  // x=60, the point x=50 still misses.
  if (!Rect{0, 0, size_.cx, size_.cy}.Contains(x, y)) return false;
  return shape_.empty() || std::any_of(shape_.begin(), shape_.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

ButtonReaction PushButtonState::SetPushed(bool pushed) {
  if (pushed_ == pushed) return {};
  pushed_ = pushed;
  return {.repaint = true};
}

ButtonReaction PushButtonState::Press(int x, int y) {
  pointerOver_ = Hits(x, y);
  captured_ = true;
  // Focus is requested even when the button was already pushed and SetPushed reports no change.
  ButtonReaction reaction = SetPushed(true);
  reaction.focus = true;
  return reaction;
}

ButtonReaction PushButtonState::Release(int x, int y) {
  pointerOver_ = Hits(x, y);
  // A release with no press captured here only updates the pointer flag.
  if (!captured_) return {};
  captured_ = false;
  const bool wasPushed = pushed_;
  ButtonReaction reaction = SetPushed(false);
  // It clicks only if the button is still pushed, so dragging out before release cancels the
  // click.
  reaction.click = wasPushed;
  return reaction;
}

ButtonReaction PushButtonState::Move(int x, int y) {
  pointerOver_ = Hits(x, y);
  return captured_ ? SetPushed(pointerOver_) : ButtonReaction{};
}

ButtonReaction PushButtonState::KeyDown(unsigned key) { return key == kKeySpace ? SetPushed(true) : ButtonReaction{}; }

ButtonReaction PushButtonState::KeyUp(unsigned key) {
  if (key != kKeySpace || !pushed_) return {};
  ButtonReaction reaction = SetPushed(false);
  reaction.click = true;
  return reaction;
}

ButtonReaction PushButtonState::LoseFocus() {
  captured_ = false;
  return SetPushed(false);
}

}  // namespace uikit
