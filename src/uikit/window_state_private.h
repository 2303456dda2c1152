// Inside the window layer only: what a dialog and a control keep on every window system. Each
// system's Dialog::Impl and Control::Impl (gtk/ or win32/window_private.h) extend these with its
// own window handles; the files common to both see this part and nothing of the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uikit/bitmap.h"
#include "uikit/control.h"
#include "uikit/dc.h"
#include "uikit/dialog.h"
#include "uikit/dirty_area.h"
#include "uikit/geometry.h"

namespace uikit {

struct DialogState {
  Dialog* self = nullptr;
  Bitmap backBuffer;  // what the window shows: every drawing lands here, the screen copies it
  int width = 200, height = 100;
  std::u16string title;
  int iconId = 0;
  DirtyArea dirty;
  std::vector<Control*> controls;
  int result = 0;
  bool ended = false;
  bool leftDown = false;

  Rect ClientBounds() const { return {0, 0, width, height}; }
  // A DC on the back buffer, drawing inside `clip` only.
  Dc BackBufferDc(const Rect& clip);
  // Runs the pending erase and paint into the back buffer.
  void RenderDirty();
  void SendCommand(int id) { self->OnCommand(id); }
};

struct ControlState {
  Control* self = nullptr;
  Dialog* parent = nullptr;
  int id = 0;
  std::uint32_t style = 0;
  Rect rect;  // in the parent's client coordinates
  std::u16string text;
  bool wantsKeys = false;  // Enter and Escape go to the control, not to the dialog
};

// The dialog's command handler, for controls that report a click.
void SendCommandToParent(Dialog& parent, int id);

// What each window system's files (gtk/, win32/) supply to the common ones.

// The common files know Dialog::Impl and Control::Impl only as declared, so the step to the part
// they extend is taken where the whole Impl is known.
DialogState& StateOf(const Dialog& dialog);
ControlState& StateOf(const Control& control);
// Dialog::Create: the dialog's window made at its size, with its caption and icon, not shown yet
// (false when the system made none); then, once initialised, put on the screen.
bool MakeWindow(Dialog& dialog, Dialog* owner);
void ShowNewWindow(Dialog& dialog, Dialog* owner);
// Dialog::SetClientSize: the back buffer at the dialog's size, what it showed kept; the window
// at that size.
void ResizeBackBuffer(DialogState& dialog);
void ResizeWindow(Dialog& dialog);
// Dialog::CreateControl: the made child put into the dialog at its rectangle (enabled or not, as
// its style says), and shown.
void PlaceChild(Dialog& parent, Control& control);
void ShowChild(Control& control);
// Lets go of the control's window and parent: the window is gone, or was never made.
void ForgetWindow(Control& control);

}  // namespace uikit
