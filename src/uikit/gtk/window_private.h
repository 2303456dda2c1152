// Inside the window layer only: the GTK objects behind Dialog and Control.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "uikit/click_counter.h"
#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/window_state_private.h"

namespace uikit {

// The press is the second of a double click, by the toolkit's double-click time and distance.
bool IsDoubleClick(ClickCounter& clicks, const GdkEventButton* event);

struct Dialog::Impl : DialogState {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  std::map<int, guint> timers;
  GMainLoop* loop = nullptr;
  GdkEvent* lastPress = nullptr;  // the press being handled, for BeginDrag
  ClickCounter clicks;
  double smoothScroll = 0;  // what smooth scroll events gathered towards the next notch
};

struct Control::Impl : ControlState {
  GtkWidget* widget = nullptr;  // placed in the dialog
  GtkWidget* inner = nullptr;   // the part that takes input (the same as widget for most kinds)
  ClickCounter clicks;  // owner-drawn buttons
};

// Where a window comes up: centred on its owner, or on the screen.
GtkWindowPosition CenterPolicy(GtkWidget* owner);
// Disconnects every handler of `widget` and its children that was given `data`.
void DisconnectHandlers(GtkWidget* widget, void* data);
cairo_region_t* MakeRegion(const std::vector<Rect>& rects);
// The innermost message box on screen now; null when there is none.
GtkWidget* OpenMessageBox();

}  // namespace uikit
