// The owner-drawn push button: GTK delivers the pointer, the button keeps the system's push
// button rules (capture, pushed bit, click on release over it), the subclass draws.
#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/gtk/surface_private.h"
#include "uikit/gtk/window_private.h"

namespace uikit {

struct ButtonEvents {
  static Button* Of(gpointer data) { return static_cast<Button*>(data); }
  static int X(double v) { return static_cast<int>(v); }

  static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    Button* b = Of(data);
    Control::Impl& c = *b->impl();
    if (!c.parent) return FALSE;
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    // The button draws into its own pixels, over what the dialog shows beneath it.
    Bitmap pixels = Bitmap::Create(w, h);
    Dc dc(pixels);
    Dialog::Impl& parent = *c.parent->impl();
    parent.RenderDirty();
    Bitmap under = WrapSurface(parent.backBuffer);
    dc.BitBlt(0, 0, w, h, under, c.rect.left, c.rect.top);
    b->OnEraseBkgnd();
    b->DrawItem(dc, {{0, 0, w, h}, c.pushed, b->HasFocus(), !gtk_widget_is_sensitive(widget)});
    if (!c.shape.empty()) {
      cairo_region_t* region = MakeRegion(c.shape);
      gdk_cairo_region(cr, region);
      cairo_clip(cr);
      cairo_region_destroy(region);
    }
    cairo_set_source_surface(cr, pixels.impl()->surface, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }

  static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
    Button* b = Of(data);
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return TRUE;
    if (b->impl()->clicks.IsDoubleClick(e)) b->OnLButtonDblClk(X(e->x), X(e->y));
    else b->OnLButtonDown(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
    if (e->button == 1) Of(data)->OnLButtonUp(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    Of(data)->OnMouseMove(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Leave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    if (e->detail != GDK_NOTIFY_INFERIOR) Of(data)->OnMouseLeave();
    return FALSE;
  }

  static unsigned VirtualKey(guint keyval) {
    switch (keyval) {
      case GDK_KEY_space: return kKeySpace;
      case GDK_KEY_Return: return 0x0D;
      default: return keyval & 0xFFFF;
    }
  }
  static gboolean KeyDown(GtkWidget*, GdkEventKey* e, gpointer data) {
    if (e->keyval != GDK_KEY_space) return FALSE;
    Of(data)->OnKeyDown(VirtualKey(e->keyval));
    return TRUE;
  }
  static gboolean KeyUp(GtkWidget*, GdkEventKey* e, gpointer data) {
    if (e->keyval != GDK_KEY_space) return FALSE;
    Of(data)->OnKeyUp(VirtualKey(e->keyval));
    return TRUE;
  }
  static gboolean FocusOut(GtkWidget* w, GdkEvent*, gpointer data) {
    Of(data)->OnKillFocus();
    gtk_widget_queue_draw(w);
    return FALSE;
  }
  static gboolean FocusIn(GtkWidget* w, GdkEvent*, gpointer) {
    gtk_widget_queue_draw(w);
    return FALSE;
  }
  static void Realized(GtkWidget* w, gpointer data) {
    const auto& shape = Of(data)->impl()->shape;
    if (shape.empty()) return;
    cairo_region_t* region = MakeRegion(shape);
    gtk_widget_shape_combine_region(w, region);
    gtk_widget_input_shape_combine_region(w, region);
    cairo_region_destroy(region);
  }
};

bool Button::CreateWindowFor(Dialog&) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                  GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(ButtonEvents::Draw), this);
  g_signal_connect(area, "button-press-event", G_CALLBACK(ButtonEvents::Press), this);
  g_signal_connect(area, "button-release-event", G_CALLBACK(ButtonEvents::Release), this);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(ButtonEvents::Motion), this);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(ButtonEvents::Leave), this);
  g_signal_connect(area, "key-press-event", G_CALLBACK(ButtonEvents::KeyDown), this);
  g_signal_connect(area, "key-release-event", G_CALLBACK(ButtonEvents::KeyUp), this);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(ButtonEvents::FocusOut), this);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(ButtonEvents::FocusIn), this);
  g_signal_connect_after(area, "realize", G_CALLBACK(ButtonEvents::Realized), this);
  g_signal_connect(area, "state-flags-changed", G_CALLBACK(+[](GtkWidget* w, GtkStateFlags, gpointer) {
                     gtk_widget_queue_draw(w);
                   }), nullptr);
  impl()->widget = impl()->inner = area;
  return true;
}

bool Button::GetPushed() const { return impl()->pushed; }

void Button::SetPushed(bool pushed) {
  if (impl()->pushed == pushed) return;
  impl()->pushed = pushed;
  Invalidate();
}

bool Button::HasCapture() const { return impl()->capture; }
void Button::ReleaseCapture() { impl()->capture = false; }

bool Button::IsPointerOver() const {
  GtkWidget* w = impl()->widget;
  if (!w || !gtk_widget_get_window(w)) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w)));
  int x = 0, y = 0;
  gdk_window_get_device_position(gtk_widget_get_window(w), pointer, &x, &y, nullptr);
  const Rect own{0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
  if (!own.Contains(x, y)) return false;
  if (impl()->shape.empty()) return true;
  for (const Rect& r : impl()->shape)
    if (r.Contains(x, y)) return true;
  return false;
}

void Button::SetWindowRegion(const std::vector<Rect>& rects) {
  impl()->shape = rects;
  GtkWidget* w = impl()->widget;
  if (!w || !gtk_widget_get_realized(w)) return;
  cairo_region_t* region = rects.empty() ? nullptr : MakeRegion(rects);
  gtk_widget_shape_combine_region(w, region);
  gtk_widget_input_shape_combine_region(w, region);
  if (region) cairo_region_destroy(region);
  Invalidate();
}

void Button::OnLButtonDown(int, int) {
  SetFocus();
  impl()->capture = true;
  SetPushed(true);
}

void Button::OnLButtonUp(int, int) {
  if (!impl()->capture) return;
  impl()->capture = false;
  const bool wasPushed = impl()->pushed;
  SetPushed(false);
  if (wasPushed) Click();
}

void Button::OnMouseMove(int, int) {
  if (impl()->capture) SetPushed(IsPointerOver());
}

void Button::OnKeyDown(unsigned key) {
  if (key == kKeySpace) SetPushed(true);
}

void Button::OnKeyUp(unsigned key) {
  if (key != kKeySpace || !impl()->pushed) return;
  SetPushed(false);
  Click();
}

void Button::OnKillFocus() {
  impl()->capture = false;
  SetPushed(false);
}

void Button::Click() {
  if (impl()->parent) SendCommandToParent(*impl()->parent, impl()->id);
}

}  // namespace uikit
