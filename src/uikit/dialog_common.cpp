// What every dialog does the same way on every window system.
#include "uikit/dialog.h"

#include <algorithm>

#include "uikit/backend/window_private.h"
#include "uikit/control.h"
#include "uikit/window_style.h"

namespace uikit {

void Dialog::PostMouseMove(int x, int y) {
  Post([this, x, y] { OnMouseMove(x, y); });
}

bool Dialog::CreateControl(Control& control, int id, const Rect& rect, std::uint32_t style) {
  if (!IsWindow() || control.IsWindow()) return false;
  Control::Impl& c = *control.impl();
  c.parent = this;
  c.id = id;
  c.style = style;
  c.rect = rect;
  if (!control.CreateWindowFor(*this)) {
    c.Forget();
    return false;
  }
  PlaceChild(*this, control);
  impl_->controls.push_back(&control);
  control.PreSubclassWindow();
  if (!(style & kStyleHidden)) ShowChild(control);
  return true;
}

Control* Dialog::GetDlgItem(int id) const {
  for (Control* c : impl_->controls)
    if (c->GetId() == id) return c;
  return nullptr;
}

std::vector<Control*> Dialog::GetGroupMembers(const Control* control) const {
  const auto& all = impl_->controls;
  const auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return {};
  std::vector<std::uint32_t> styles;
  for (const Control* c : all) styles.push_back(c->GetStyle());
  std::vector<Control*> members;
  for (std::size_t i : GroupOrder(styles, static_cast<std::size_t>(at - all.begin()))) members.push_back(all[i]);
  return members;
}

bool Dialog::OnEraseBkgnd(Dc& dc) {
  dc.FillSolidRect(dc.GetClipBox(), syscolor::kButtonFace);
  return true;
}

void Dialog::OnLButtonDown(int, int) { BeginDrag(); }

void Dialog::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  else if (id == kIdCancel) OnCancel();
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
