/*
 * Runs each dialog as an undecorated, fixed-size top-level GTK window holding a GtkFixed that
 * child controls are placed into. All painting goes to a back-buffer bitmap: Draw renders dirty
 * areas into it and paints it to the window before the children draw, and InvalidateRect and
 * client DCs queue redraws of the areas they change. DialogEvents turns GTK signals into the
 * dialog's mouse, wheel, key, close and timer handlers, with the Impl as the signal data so
 * DestroyWindow can disconnect them. DoModal creates the window, runs a nested main loop listed in
 * g_modalLoops until EndDialog quits it, then destroys the window.
 */
#include "uikit/dialog.h"

#include <utility>
#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "uikit/bitmap.h"
#include "uikit/control.h"
#include "uikit/gtk/surface_private.h"
#include "uikit/ui_thread.h"
#include "uikit/gtk/window_private.h"
#include "uikit/window_posts.h"

namespace uikit {
namespace {

// Modal loops running on the UI thread, innermost last.
std::vector<Dialog::Impl*> g_modalLoops;

}  // namespace

bool IsDoubleClick(ClickCounter& clicks, const GdkEventButton* event) {
  // The 400 and 5 are overwritten by GTK's current double-click time and distance; the counter
  // decides from the event's timestamp and root coordinates.
  int interval = 400, distance = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, "gtk-double-click-distance", &distance,
               nullptr);
  return clicks.IsDoubleClick(event->time, event->x_root, event->y_root, interval, distance);
}

// An owner that is not on the screen yet has no place to centre on; it is itself centred on
// the screen when it comes up, so centring on the screen puts the window over it.
GtkWindowPosition CenterPolicy(GtkWidget* owner) {
  return owner && gtk_widget_get_mapped(owner) ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER;
}

DialogState& StateOf(const Dialog& dialog) { return *dialog.impl(); }

// A surface of cairo's, the old pixels painted over by cairo: Bitmap::Create would set every
// pixel one by one first.
void ResizeBackBuffer(DialogState& d) {
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, d.width, d.height);
  // The old pixels are copied at the origin, so shrinking crops the picture and growing keeps it
  // in the top-left corner.
  if (!d.backBuffer.IsEmpty()) {
    cairo_t* cr = cairo_create(fresh);
    cairo_set_source_surface(cr, d.backBuffer.impl()->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  d.backBuffer = Bitmap::Adopt(std::make_shared<Bitmap::Impl>(fresh));
}

void ResizeWindow(Dialog& dialog) {
  const Dialog::Impl& d = *dialog.impl();
  // The fixed container's size request and the window size are set together so the window takes
  // the client size.
  gtk_widget_set_size_request(d.fixed, d.width, d.height);
  gtk_window_resize(GTK_WINDOW(d.window), d.width, d.height);
}

struct DialogEvents {
  static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    // RenderDirty brings the back buffer up to date before the whole buffer is painted to the
    // window.
    d->RenderDirty();
    cairo_set_source_surface(cr, d->backBuffer.impl()->surface, 0, 0);
    cairo_paint(cr);
    return FALSE;  // the children draw next
  }

  // Events from a child's own GdkWindow also reach the dialog's handlers; comparing windows keeps
  // clicks in controls away from the dialog.
  static bool IsOwnEvent(Dialog::Impl* d, GdkWindow* window) { return window == gtk_widget_get_window(d->window); }

  static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    // Only plain left presses count; GTK's extra double- and triple-press events are ignored, and
    // the click counter detects double clicks instead.
    if (!IsOwnEvent(d, e->window) || e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    d->leftDown = true;
    // lastPress is set only for the length of the handler call, so BeginDrag works only from
    // OnLButtonDown or OnLButtonDblClk.
    d->lastPress = reinterpret_cast<GdkEvent*>(e);
    const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
    if (IsDoubleClick(d->clicks, e)) d->self->OnLButtonDblClk(x, y);
    else d->self->OnLButtonDown(x, y);
    d->lastPress = nullptr;
    return TRUE;
  }

  static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    if (e->button != 1) return FALSE;
    // leftDown is cleared for any left release, even one delivered for a child's window, before
    // the window check.
    d->leftDown = false;
    if (!IsOwnEvent(d, e->window)) return FALSE;
    d->self->OnLButtonUp(static_cast<int>(e->x), static_cast<int>(e->y));
    return TRUE;
  }

  static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    if (!IsOwnEvent(d, e->window)) return FALSE;
    d->self->OnMouseMove(static_cast<int>(e->x), static_cast<int>(e->y));
    return TRUE;
  }

  // A smooth scroll (a touchpad) counts a notch for every whole unit it has gathered.
  static gboolean Scroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    if (!IsOwnEvent(d, e->window)) return FALSE;
    int notches = 0;
    if (e->direction == GDK_SCROLL_UP) notches = 1;
    if (e->direction == GDK_SCROLL_DOWN) notches = -1;
    if (e->direction == GDK_SCROLL_SMOOTH) {
      // Subtracting delta_y makes upward motion positive, as GDK_SCROLL_UP is. Three deltas of
      // -0.4 give 0.4, 0.8 and then 1.2: one notch, with 0.2 kept for later. Truncation toward
      // zero keeps negative fractions the same way.
      d->smoothScroll -= e->delta_y;
      notches = static_cast<int>(d->smoothScroll);
      d->smoothScroll -= notches;
    }
    if (notches != 0) d->self->OnMouseWheel(notches, static_cast<int>(e->x), static_cast<int>(e->y));
    return TRUE;
  }

  static gboolean Leave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    // INFERIOR means the pointer moved into a child window, which is not a real leave.
    if (IsOwnEvent(d, e->window) && e->detail != GDK_NOTIFY_INFERIOR) d->self->OnMouseLeave();
    return FALSE;
  }

  // Enter and Escape belong to the dialog, unless the focused control takes every key (the
  // HTML view: a page's own fields need them).
  static bool FocusWantsKeys(Dialog::Impl* d) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->window));
    // The focus counts when it is a control's inner widget or any widget inside its outer widget.
    for (Control* c : d->controls)
      if (c->impl()->wantsKeys && focus && (focus == c->impl()->inner || gtk_widget_is_ancestor(focus, c->impl()->widget)))
        return true;
    return false;
  }

  static gboolean Key(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* d = static_cast<Dialog::Impl*>(data);
    // Returning FALSE lets the key go on to the focused widget.
    if (FocusWantsKeys(d)) return FALSE;
    if (e->keyval == GDK_KEY_Escape) {
      d->SendCommand(kIdCancel);
      return TRUE;
    }
    if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
      d->SendCommand(kIdOk);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean Close(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Dialog::Impl*>(data)->SendCommand(kIdCancel);
    return TRUE;  // the dialog decides whether it ends
  }

  struct Timer {
    // One is allocated for each SetTimer call and deleted by the destroy notify when its source is
    // removed.
    Dialog::Impl* dialog;
    int id;
  };
  static gboolean Tick(gpointer data) {
    auto* t = static_cast<Timer*>(data);
    t->dialog->self->OnTimer(t->id);
    // The timer repeats until KillTimer or DestroyWindow removes its source.
    return G_SOURCE_CONTINUE;
  }

  static void Connect(Dialog::Impl& d) {
    // Without these masks the window would not receive the events connected below.
    gtk_widget_add_events(d.window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                        GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK);
    g_signal_connect(d.window, "draw", G_CALLBACK(Draw), &d);
    g_signal_connect(d.window, "button-press-event", G_CALLBACK(Press), &d);
    g_signal_connect(d.window, "button-release-event", G_CALLBACK(Release), &d);
    g_signal_connect(d.window, "motion-notify-event", G_CALLBACK(Motion), &d);
    g_signal_connect(d.window, "leave-notify-event", G_CALLBACK(Leave), &d);
    g_signal_connect(d.window, "scroll-event", G_CALLBACK(Scroll), &d);
    g_signal_connect(d.window, "key-press-event", G_CALLBACK(Key), &d);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(Close), &d);
  }
};

Dialog::Dialog() : impl_(std::make_unique<Impl>()), posts_(std::make_shared<WindowPosts>()) { impl_->self = this; }

Dialog::~Dialog() { DestroyWindow(); }

bool MakeWindow(Dialog& dialog, Dialog* owner) {
  Dialog::Impl& d = *dialog.impl();
  GtkWidget* ownerWindow = owner ? owner->impl()->window : nullptr;
  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(d.window);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  // App-paintable lets Draw cover the window with the back buffer instead of the theme background.
  gtk_widget_set_app_paintable(d.window, TRUE);
  if (ownerWindow) gtk_window_set_transient_for(w, GTK_WINDOW(ownerWindow));
  gtk_window_set_position(w, CenterPolicy(ownerWindow));
  d.fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(d.window), d.fixed);
  DialogEvents::Connect(d);
  // These calls run after the window exists, so the stored size, title and icon are applied to it.
  dialog.SetClientSize(d.width, d.height);
  dialog.SetCaption(d.title);
  if (d.iconId) dialog.SetIcon(d.iconId);
  // Realizing creates the GdkWindow before the window is shown, so GetScreenRect and BringToFront
  // have one to use.
  gtk_widget_realize(d.window);
  gtk_widget_show(d.fixed);
  return true;
}

void ShowNewWindow(Dialog& dialog, Dialog*) { gtk_widget_show(dialog.impl()->window); }

int Dialog::DoModal(Dialog* owner) {
  // -1 means the window could not be created.
  if (!Create(owner)) return -1;
  Impl& d = *impl_;
  gtk_window_set_modal(GTK_WINDOW(d.window), TRUE);
  // When EndDialog already ran during Create, no loop runs and the window is destroyed at once.
  if (!d.ended) {
    d.loop = g_main_loop_new(nullptr, FALSE);
    g_modalLoops.push_back(&d);
    g_main_loop_run(d.loop);
    std::erase(g_modalLoops, &d);
    g_main_loop_unref(d.loop);
    d.loop = nullptr;
  }
  // The window is always destroyed before returning; the result is whatever EndDialog stored.
  DestroyWindow();
  return d.result;
}

void Dialog::EndDialog(int result) {
  impl_->result = result;
  impl_->ended = true;
  // A modal loop is quit; a visible modeless window is destroyed at once; otherwise only the
  // result and the ended flag are recorded.
  if (impl_->loop) g_main_loop_quit(impl_->loop);
  else if (impl_->window && gtk_widget_get_visible(impl_->window) && !gtk_window_get_modal(GTK_WINDOW(impl_->window)))
    DestroyWindow();
}

void Dialog::PostQuit() {
  // Runs on the UI thread, ending only the innermost modal dialog with -1, and doing nothing when
  // no modal loop runs.
  PostToUi([] {
    if (g_modalLoops.empty()) return;
    Impl* d = g_modalLoops.back();
    d->self->EndDialog(-1);
  });
}

void Dialog::DestroyWindow() {
  Impl& d = *impl_;
  if (!d.window) return;
  // Timers go first so no tick reaches a dialog being torn down; removing a source also frees its
  // Timer through the destroy notify.
  for (auto& [id, source] : d.timers) g_source_remove(source);
  d.timers.clear();
  posts_->Close();
  OnDestroy();
  // Controls are only detached; their widgets are destroyed together with the window.
  for (Control* c : d.controls) {
    DisconnectHandlers(c->impl()->widget, c);
    ForgetWindow(*c);
  }
  d.controls.clear();
  GtkWidget* window = std::exchange(d.window, nullptr);
  d.fixed = nullptr;
  // The dialog's handlers are disconnected before destruction, so no signal raised during it
  // reaches the Impl.
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &d);
  gtk_widget_destroy(window);
}

bool Dialog::IsWindow() const { return impl_->window != nullptr; }

Rect Dialog::GetScreenRect() const {
  int x = 0, y = 0;
  if (impl_->window && gtk_widget_get_window(impl_->window)) gdk_window_get_origin(gtk_widget_get_window(impl_->window), &x, &y);
  // The origin stays 0,0 while no GdkWindow exists, and the size is the stored client size rather
  // than one queried from GTK.
  return Rect::FromSize(x, y, impl_->width, impl_->height);
}

void Dialog::MoveTo(int screenX, int screenY) {
  if (impl_->window) gtk_window_move(GTK_WINDOW(impl_->window), screenX, screenY);
}

void Dialog::SetCaption(const std::u16string& text) {
  impl_->title = text;
  if (impl_->window) gtk_window_set_title(GTK_WINDOW(impl_->window), platform::WideToUtf8(text).c_str());
}

void Dialog::SetIcon(int resourceId) {
  impl_->iconId = resourceId;
  if (!impl_->window) return;
  Bitmap icon = Bitmap::Load(resourceId);
  if (icon.IsEmpty()) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(icon.impl()->surface, 0, 0, icon.Width(), icon.Height());
  gtk_window_set_icon(GTK_WINDOW(impl_->window), pixbuf);
  g_object_unref(pixbuf);
}

void Dialog::BringToFront() {
  if (impl_->window && gtk_widget_get_window(impl_->window)) gdk_window_raise(gtk_widget_get_window(impl_->window));
}

void Dialog::Minimize() {
  if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

void Dialog::InvalidateRect(const Rect& rect, bool erase) {
  Impl& d = *impl_;
  // When the dirty set reports no change, no redraw is queued; the queued area is cut to the
  // client bounds.
  if (!d.dirty.Add(rect, erase, d.ClientBounds())) return;
  const Rect area = rect.Intersect(d.ClientBounds());
  if (d.window) gtk_widget_queue_draw_area(d.window, area.left, area.top, area.Width(), area.Height());
}

// Renders only into the back buffer; the screen is updated at the next draw.
void Dialog::UpdateWindow() { impl_->RenderDirty(); }

Dc Dialog::GetClientDc() {
  Dc dc = impl_->BackBufferDc(impl_->ClientBounds());
  GtkWidget* window = impl_->window;
  // The redraw is queued only while the dialog's window is still the one the DC was made for, so a
  // DC released after DestroyWindow queues nothing.
  dc.impl()->onRelease = [window, alive = impl_.get()](const Rect& r) {
    if (window && alive->window == window) gtk_widget_queue_draw_area(window, r.left, r.top, r.Width(), r.Height());
  };
  return dc;
}

void Dialog::SetTimer(int id, int periodMs) {
  // An existing timer with the same id is replaced; without a window no timer starts, and the
  // period is at least 1 ms.
  KillTimer(id);
  if (!impl_->window) return;
  auto* timer = new DialogEvents::Timer{impl_.get(), id};
  // Timers come after input and drawing, as timer messages come last: a short period never
  // keeps a window from repainting.
  impl_->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, std::max(1, periodMs), DialogEvents::Tick, timer,
                                         [](gpointer t) { delete static_cast<DialogEvents::Timer*>(t); });
}

void Dialog::KillTimer(int id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  g_source_remove(it->second);
  impl_->timers.erase(it);
}

void Dialog::BeginDrag() {
  const GdkEvent* press = impl_->lastPress;
  if (!impl_->window || !press) return;
  const auto* e = reinterpret_cast<const GdkEventButton*>(press);
  impl_->leftDown = false;  // the drag takes the release
  // The window manager moves the window from the press's root position until the button is
  // released.
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), 1, static_cast<int>(e->x_root), static_cast<int>(e->y_root),
                             e->time);
}

void PlaceChild(Dialog& parent, Control& control) {
  const Control::Impl& c = *control.impl();
  // The control goes at its stored rect with at least a 1-pixel size; kStyleDisabled decides
  // whether it starts insensitive.
  gtk_fixed_put(GTK_FIXED(parent.impl()->fixed), c.widget, c.rect.left, c.rect.top);
  gtk_widget_set_size_request(c.widget, std::max(1, c.rect.Width()), std::max(1, c.rect.Height()));
  gtk_widget_set_sensitive(c.widget, !(c.style & kStyleDisabled));
}

void ShowChild(Control& control) { gtk_widget_show_all(control.impl()->widget); }

}  // namespace uikit
