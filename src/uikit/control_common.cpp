// What every child control keeps and does the same way on every window system.
#include "uikit/control.h"

#include "uikit/dialog.h"
#include "uikit/window_state_private.h"

namespace uikit {

int Control::GetId() const { return StateOf(*this).id; }
Dialog* Control::GetParent() const { return StateOf(*this).parent; }
std::uint32_t Control::GetStyle() const { return StateOf(*this).style; }
Rect Control::GetWindowRect() const { return StateOf(*this).rect; }
const std::u16string& Control::GetCaption() const { return StateOf(*this).text; }

void Control::SetWindowSize(int width, int height) {
  const Rect& at = StateOf(*this).rect;
  MoveWindow(Rect::FromSize(at.left, at.top, width, height));
}

void Control::SetCaption(const std::u16string& text) {
  StateOf(*this).text = text;
  Invalidate();
}

// Through the parent: a control outlives its parent's window, so what reaches a window that is
// still up reaches a control that still exists.
void Control::QueueMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
  Dialog* parent = GetParent();
  if (!parent) return;
  parent->Post([this, message, wParam, lParam] {
    if (IsWindow()) OnMessage(message, wParam, lParam);
  });
}

}  // namespace uikit
