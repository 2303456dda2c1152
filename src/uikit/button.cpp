// What every owner-drawn button does with the reaction of its state to an event; the same on
// every window system.
#include "uikit/control.h"

#include "uikit/window_state_private.h"

namespace uikit {

void Button::React(const ButtonReaction& reaction) {
  if (reaction.focus) SetFocus();
  if (reaction.repaint) Invalidate();
  if (reaction.click) Click();
}

void Button::Click() {
  const ControlState& c = StateOf(*this);
  if (c.parent) SendCommandToParent(*c.parent, c.id);
}

}  // namespace uikit
