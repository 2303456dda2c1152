// What every dialog does the same way on every window system.
#include "uikit/dialog.h"

#include <algorithm>

#include "uikit/control.h"
#include "uikit/ui_thread.h"
#include "uikit/window_state_private.h"
#include "uikit/window_style.h"

namespace uikit {

// The DC is limited to `clip`, so handlers touch only the pixels being redrawn.
Dc DialogState::BackBufferDc(const Rect& clip) {
  Dc dc(backBuffer);
  dc.IntersectClipRect(clip);
  return dc;
}

void DialogState::RenderDirty() {
  // Takes and clears what is pending, clipped to the client bounds; an empty area means neither
  // handler runs.
  const DirtyArea::Pending pending = dirty.Take(ClientBounds());
  if (pending.area.IsEmpty()) return;
  Dc dc = BackBufferDc(pending.area);
  // Erase runs only if some request since the last drawing asked for it; paint follows over the
  // same clip.
  if (pending.erase) self->OnEraseBkgnd(dc);
  self->OnPaint(dc);
}

void SendCommandToParent(Dialog& parent, int id) { StateOf(parent).SendCommand(id); }

Rect Dialog::GetClientRect() const { return StateOf(*this).ClientBounds(); }
std::u16string Dialog::GetCaption() const { return StateOf(*this).title; }
void Dialog::Invalidate(bool erase) { InvalidateRect(StateOf(*this).ClientBounds(), erase); }
bool Dialog::IsLeftButtonDown() const { return StateOf(*this).leftDown; }

// Shown only once initialised, at the size and place the initialisation gave it; the
// initialisation may also end the dialog, or destroy its window.
bool Dialog::Create(Dialog* owner) {
  if (IsWindow() || !IsUiThread()) return false;
  // Cleared first so an EndDialog from within OnInitDialog can be told apart from an earlier end.
  StateOf(*this).ended = false;
  if (!MakeWindow(*this, owner)) return false;
  // The window is torn down only when OnInitDialog returned false and also ended the dialog; false
  // alone keeps it.
  if (!OnInitDialog() && StateOf(*this).ended) {
    DestroyWindow();
    return false;
  }
  Invalidate(true);
  if (IsWindow()) ShowNewWindow(*this, owner);
  // Each earlier step may have destroyed the window, hence the repeated checks.
  if (IsWindow()) RunPostsWhenUp();
  return IsWindow();
}

void Dialog::SetClientSize(int width, int height) {
  DialogState& d = StateOf(*this);
  // Sizes below 1 are clamped, e.g. (0, 200) gives 1x200; the back buffer follows even before the
  // window exists.
  d.width = std::max(1, width);
  d.height = std::max(1, height);
  ResizeBackBuffer(d);
  if (!IsWindow()) return;
  ResizeWindow(*this);
  Invalidate(true);
}

void Dialog::PostMouseMove(int x, int y) {
  Post([this, x, y] { OnMouseMove(x, y); });
}

bool Dialog::CreateControl(Control& control, int id, const Rect& rect, std::uint32_t style) {
  if (!IsWindow() || control.IsWindow()) return false;
  ControlState& c = StateOf(control);
  c.parent = this;
  c.id = id;
  c.style = style;
  c.rect = rect;
  if (!control.CreateWindowFor(*this)) {
    ForgetWindow(control);
    return false;
  }
  // The control is placed and listed before PreSubclassWindow, and shown after it unless created
  // hidden.
  PlaceChild(*this, control);
  StateOf(*this).controls.push_back(&control);
  control.PreSubclassWindow();
  if (!(style & kStyleHidden)) ShowChild(control);
  return true;
}

Control* Dialog::GetDlgItem(int id) const {
  for (Control* c : StateOf(*this).controls)
    if (c->GetId() == id) return c;
  return nullptr;
}

std::vector<Control*> Dialog::GetGroupMembers(const Control* control) const {
  const auto& all = StateOf(*this).controls;
  const auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return {};
  // GroupOrder works on styles alone, so styles are gathered in creation order and its indices
  // mapped back to controls.
  std::vector<std::uint32_t> styles;
  for (const Control* c : all) styles.push_back(c->GetStyle());
  std::vector<Control*> members;
  for (std::size_t i : GroupOrder(styles, static_cast<std::size_t>(at - all.begin()))) members.push_back(all[i]);
  return members;
}

bool Dialog::OnEraseBkgnd(Dc& dc) {
  // Fills only the clip box, which RenderDirty limits to the dirty area.
  dc.FillSolidRect(dc.GetClipBox(), syscolor::kButtonFace);
  return true;
}

void Dialog::OnLButtonDown(int, int) { BeginDrag(); }

void Dialog::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  else if (id == kIdCancel) OnCancel();
}

}  // namespace uikit
