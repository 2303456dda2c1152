// The skinned button's check, radio and hover behaviour on top of the push button's rules,
// apart from any window: each handler takes the event's point and answers what the button has
// to do. Which look a state is drawn with is a pure choice (ChooseSkinLook).
#pragma once

#include <cstdint>
#include <optional>

#include "uikit/push_button_state.h"

namespace ui {

// Button styles that make the check-box and radio kinds (low byte of the window style).
inline constexpr std::uint32_t kStyleAutoCheckBox = 0x3;
inline constexpr std::uint32_t kStyleAutoRadioButton = 0x9;

class SkinButtonState {
 public:
  enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };

  struct Reaction : uikit::ButtonReaction {
    std::optional<bool> check;  // set the check state to this first (BM_SETCHECK)
  };

  // The kind from the window style.
  void SetStyle(std::uint32_t style);
  int GetKind() const { return kind_; }
  bool IsChecked() const { return checked_; }
  bool IsTracking() const { return tracking_; }  // the pointer hovers (a leave is awaited)
  bool IsPressed() const { return pressed_; }

  // Sets the check state (never for a push button); true when the other buttons of a radio
  // button's group are to be unchecked.
  bool SetCheck(bool checked);
  // The group's uncheck message: true when the look changed.
  bool Uncheck();

  Reaction Press(uikit::PushButtonState& push, int x, int y);
  Reaction Release(uikit::PushButtonState& push, int x, int y);
  Reaction Move(uikit::PushButtonState& push, int x, int y);
  Reaction Leave(uikit::PushButtonState& push);
  Reaction KeyDown(uikit::PushButtonState& push, unsigned key);
  Reaction LoseFocus(uikit::PushButtonState& push);
  // Before drawing: while pressed, the pushed look follows the pointer in and out of the
  // button. A reaction that repaints means "draw again later" (the drawing stops here).
  Reaction FollowPointer(uikit::PushButtonState& push);

 private:
  // What a release over the button (or the space key) does to the check state.
  std::optional<bool> Toggled() const;

  bool checked_ = false;
  int kind_ = kPush;
  bool tracking_ = false;
  bool pressed_ = false;
};

// The looks a skinned button is drawn with.
enum class SkinLook {
  kDisabled,  // the disabled face, embossed grey text
  kPressed,   // the pressed face, text moved by (1, 1), sunken edge
  kBlank,     // no normal face: the button colour, no text
  kHover,     // the hover face
  kFocus,     // the focus face
  kNormal,    // the normal face
};

struct SkinLookInput {
  bool disabled = false;
  bool selected = false;  // the pushed bit
  bool checked = false;
  bool tracking = false;  // hovered
  bool focus = false;
  bool hasNormal = false;
  bool hasHover = false;
  bool hasFocus = false;
};

SkinLook ChooseSkinLook(const SkinLookInput& in);

}  // namespace ui
