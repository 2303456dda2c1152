// Inside the window layer only: the GTK objects behind Dialog and Control.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/click_counter.h"
#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/dirty_area.h"

namespace uikit {

// The press is the second of a double click, by the toolkit's double-click time and distance.
bool IsDoubleClick(ClickCounter& clicks, const GdkEventButton* event);

struct Dialog::Impl {
  Dialog* self = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  cairo_surface_t* backBuffer = nullptr;
  int width = 200, height = 100;
  std::u16string title;
  int iconId = 0;
  DirtyArea dirty;
  std::map<int, guint> timers;
  std::vector<Control*> controls;
  GMainLoop* loop = nullptr;
  int result = 0;
  bool ended = false;
  bool leftDown = false;
  GdkEvent* lastPress = nullptr;  // the press being handled, for BeginDrag
  ClickCounter clicks;
  double smoothScroll = 0;  // what smooth scroll events gathered towards the next notch

  void ResizeBackBuffer();
  void RenderDirty();
  void SendCommand(int id) { self->OnCommand(id); }
};

struct Control::Impl {
  Control* self = nullptr;
  Dialog* parent = nullptr;
  GtkWidget* widget = nullptr;  // placed in the dialog
  GtkWidget* inner = nullptr;   // the part that takes input (the same as widget for most kinds)
  int id = 0;
  std::uint32_t style = 0;
  Rect rect;
  std::u16string text;
  bool wantsKeys = false;  // Enter and Escape go to the control, not to the dialog
  ClickCounter clicks;  // owner-drawn buttons

  void Forget() {
    widget = inner = nullptr;
    parent = nullptr;
  }
};

// Where a window comes up: centred on its owner, or on the screen.
GtkWindowPosition CenterPolicy(GtkWidget* owner);
// The dialog's command handler, for controls that report a click.
void SendCommandToParent(Dialog& parent, int id);
// The window system's side of Dialog::CreateControl: the made child put into the dialog at its
// rectangle (enabled or not, as its style says), and shown.
void PlaceChild(Dialog& parent, Control& control);
void ShowChild(Control& control);
// Disconnects every handler of `widget` and its children that was given `data`.
void DisconnectHandlers(GtkWidget* widget, void* data);
cairo_region_t* MakeRegion(const std::vector<Rect>& rects);
// The innermost message box on screen now; null when there is none.
GtkWidget* OpenMessageBox();

}  // namespace uikit
