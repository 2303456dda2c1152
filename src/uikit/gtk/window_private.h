// Inside the window layer only: the GTK objects behind Dialog and Control.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/control.h"
#include "uikit/dialog.h"

namespace uikit {

// Tells a second press from a first: the system reports the second press of a double click
// as a double click instead of a press, and a third press as a press again.
class ClickCounter {
 public:
  bool IsDoubleClick(const GdkEventButton* event);

 private:
  guint32 lastTime_ = 0;
  double lastX_ = -1e9, lastY_ = -1e9;
  bool armed_ = false;
};

struct Dialog::Impl {
  Dialog* self = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  cairo_surface_t* backBuffer = nullptr;
  int width = 200, height = 100;
  std::u16string title;
  int iconId = 0;
  Rect dirty;
  bool eraseDirty = false;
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
  // Owner-drawn buttons.
  bool pushed = false;
  bool capture = false;
  std::vector<Rect> shape;
  ClickCounter clicks;

  void Forget() {
    widget = inner = nullptr;
    parent = nullptr;
  }
};

// Where a window comes up: centred on its owner, or on the screen.
GtkWindowPosition CenterPolicy(GtkWidget* owner);
// The dialog's command handler, for controls that report a click.
void SendCommandToParent(Dialog& parent, int id);
// Disconnects every handler of `widget` and its children that was given `data`.
void DisconnectHandlers(GtkWidget* widget, void* data);
cairo_region_t* MakeRegion(const std::vector<Rect>& rects);
// The innermost message box on screen now; null when there is none.
GtkWidget* OpenMessageBox();

}  // namespace uikit
