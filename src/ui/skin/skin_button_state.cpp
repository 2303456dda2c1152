/*
 * Turns pointer, key and focus events into reactions for the skinned button. Each handler updates
 * the pressed and tracking flags, lets the push-button state do its part, and adds the check state
 * that a release or the space key asks for. ChooseSkinLook then picks the face from these flags.
 */
#include "ui/skin/skin_button_state.h"

namespace ui {
namespace {

SkinButtonState::Reaction From(const uikit::ButtonReaction& reaction) {
  SkinButtonState::Reaction result;
  // Copies only the base part, so check stays empty until a handler sets it.
  static_cast<uikit::ButtonReaction&>(result) = reaction;
  return result;
}

}  // namespace

void SkinButtonState::SetStyle(std::uint32_t style) {
  style &= 0xFF;
  // Tested on the low byte: style 0x9 gives 0x9 & 3 = 1, so it is not a check box, and 0x9 & 9 =
  // 9, so it is a radio button.
  kind_ = (style & 3) == 3 ? kCheckBox : (style & 9) == 9 ? kRadio : kPush;
}

bool SkinButtonState::SetCheck(bool checked) {
  // A push button always ends unchecked, and only checking a radio button asks its group to
  // uncheck.
  checked_ = kind_ != kPush && checked;
  return kind_ == kRadio && checked;
}

bool SkinButtonState::Uncheck() {
  if (!checked_) return false;
  checked_ = false;
  return true;
}

std::optional<bool> SkinButtonState::Toggled() const {
  // A check box flips its current state, a radio button only ever becomes checked, and a push
  // button leaves the check alone.
  if (kind_ == kCheckBox) return !checked_;
  if (kind_ == kRadio) return true;
  return std::nullopt;
}

SkinButtonState::Reaction SkinButtonState::Press(uikit::PushButtonState& push, int x, int y) {
  tracking_ = false;  // the press ends hover tracking until the pointer moves again
  Reaction reaction = From(push.Press(x, y));
  pressed_ = true;
  return reaction;
}

SkinButtonState::Reaction SkinButtonState::Release(uikit::PushButtonState& push, int x, int y) {
  // Read before pressed_ is cleared and the push state releases. A release outside the button
  // changes no check.
  const std::optional<bool> check = push.Hits(x, y) ? Toggled() : std::nullopt;
  pressed_ = false;
  Reaction reaction = From(push.Release(x, y));
  reaction.check = check;
  return reaction;
}

SkinButtonState::Reaction SkinButtonState::Move(uikit::PushButtonState& push, int x, int y) {
  Reaction reaction;
  // Hover tracking starts once, with a single repaint, and never while a captured press is under
  // way.
  if (!(pressed_ && push.Captured()) && !tracking_) {
    tracking_ = true;
    reaction.repaint = true;
  }
  reaction |= push.Move(x, y);  // while pressed, the pushed bit follows the pointer
  return reaction;
}

SkinButtonState::Reaction SkinButtonState::Leave(uikit::PushButtonState& push) {
  push.Leave();
  tracking_ = false;
  return From({.repaint = true});
}

SkinButtonState::Reaction SkinButtonState::KeyDown(uikit::PushButtonState& push, unsigned key) {
  const std::optional<bool> check = key == uikit::kKeySpace ? Toggled() : std::nullopt;
  Reaction reaction = From(push.KeyDown(key));
  reaction.check = check;
  return reaction;
}

SkinButtonState::Reaction SkinButtonState::LoseFocus(uikit::PushButtonState& push) {
  // A press still holding the capture is dropped, so the button does not stay pressed after focus
  // moves away.
  if (push.Captured()) {
    push.ReleaseCapture();
    pressed_ = false;
  }
  return From(push.LoseFocus());
}

SkinButtonState::Reaction SkinButtonState::FollowPointer(uikit::PushButtonState& push) {
  if (!pressed_ || !push.Captured()) return {};
  return From(push.SetPushed(push.PointerOver()));
}

SkinLook ChooseSkinLook(const SkinLookInput& in) {
  // The order is the precedence. A disabled checked button looks disabled, a checked one looks
  // pressed even without a normal face, and hover beats focus when both faces exist.
  if (in.disabled) return SkinLook::kDisabled;
  if (in.selected || in.checked) return SkinLook::kPressed;
  if (!in.hasNormal) return SkinLook::kBlank;
  if (in.tracking && in.hasHover) return SkinLook::kHover;
  if (in.focus && in.hasFocus) return SkinLook::kFocus;
  return SkinLook::kNormal;
}

}  // namespace ui
