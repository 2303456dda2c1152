// The owner-drawn push button on GTK: GTK delivers the pointer and the keys, the button's
// PushButtonState keeps the system's push button rules, the subclass draws.
#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/gtk/surface_private.h"
#include "uikit/gtk/window_private.h"

namespace uikit {

// GTK signal handlers of a Button; `data` is the Button connected with each signal, cast back
// here.
struct ButtonEvents {
  static Button* Of(gpointer data) { return static_cast<Button*>(data); }
  // Event coordinates are truncated to whole pixels.
  static int X(double v) { return static_cast<int>(v); }
  // Points of pointer events are judged against the button's size as it is now.
  static Button* Sized(GtkWidget* widget, gpointer data) {
    Button* b = Of(data);
    b->state_.SetSize(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return b;
  }

  static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    Button* b = Of(data);
    Control::Impl& c = *b->impl();
    // A button without a parent has nothing to draw over, so FALSE leaves the drawing to GTK.
    if (!c.parent) return FALSE;
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    // The button draws into its own pixels, over what the dialog shows beneath it.
    Bitmap pixels = Bitmap::Create(w, h);
    Dc dc(pixels);
    Dialog::Impl& parent = *c.parent->impl();
    // Brings the dialog's back buffer up to date first, so the copied background matches what the
    // dialog shows now.
    parent.RenderDirty();
    // Copies the part under the button, at its rect's offset in the dialog's client coordinates,
    // as the starting pixels.
    dc.BitBlt(0, 0, w, h, parent.backBuffer, c.rect.left, c.rect.top);
    b->OnEraseBkgnd();
    b->state_.SetSize(w, h);
    // Disabled comes from GTK's sensitivity, not from a stored flag.
    b->DrawItem(dc, {{0, 0, w, h}, b->GetPushed(), b->HasFocus(), !gtk_widget_is_sensitive(widget)});
    // With a shape set, the clip keeps pixels outside its rectangles off the screen.
    if (const auto& shape = b->state_.Shape(); !shape.empty()) {
      cairo_region_t* region = MakeRegion(shape);
      gdk_cairo_region(cr, region);
      cairo_clip(cr);
      cairo_region_destroy(region);
    }
    cairo_set_source_surface(cr, pixels.impl()->surface, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }

  static gboolean Press(GtkWidget* w, GdkEventButton* e, gpointer data) {
    Button* b = Sized(w, data);
    // Only plain left presses go on; the extra double and triple press events GTK adds are
    // consumed, and IsDoubleClick judges doubles from the plain presses.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return TRUE;
    // A second press within the limits goes to OnLButtonDblClk, whose default treats it as a
    // press.
    if (IsDoubleClick(b->impl()->clicks, e)) b->OnLButtonDblClk(X(e->x), X(e->y));
    else b->OnLButtonDown(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Release(GtkWidget* w, GdkEventButton* e, gpointer data) {
    if (e->button == 1) Sized(w, data)->OnLButtonUp(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Motion(GtkWidget* w, GdkEventMotion* e, gpointer data) {
    Sized(w, data)->OnMouseMove(X(e->x), X(e->y));
    return TRUE;
  }

  static gboolean Leave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    // Moving into a child window is not leaving the button, so the pointer state stays.
    if (e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    Of(data)->state_.Leave();
    Of(data)->OnMouseLeave();
    return FALSE;
  }

  // Maps GTK key values to the virtual key codes the handlers expect; others keep their low 16
  // bits.
  static unsigned VirtualKey(guint keyval) {
    switch (keyval) {
      case GDK_KEY_space: return kKeySpace;
      case GDK_KEY_Return: return 0x0D;
      default: return keyval & 0xFFFF;
    }
  }
  static gboolean KeyDown(GtkWidget*, GdkEventKey* e, gpointer data) {
    // Only space is handled; other keys return FALSE so they propagate.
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
    // The state reacts first, then a redraw removes the focus look.
    Of(data)->OnKillFocus();
    gtk_widget_queue_draw(w);
    return FALSE;
  }
  static gboolean FocusIn(GtkWidget* w, GdkEvent*, gpointer) {
    gtk_widget_queue_draw(w);
    return FALSE;
  }
  // Applies a shape set before the widget was realized; connected after the default handler, so
  // the GDK window exists by then.
  static void Realized(GtkWidget* w, gpointer data) {
    const auto& shape = Of(data)->state_.Shape();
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
  // A drawing area gets little input by default, so press, release, motion, crossing, key and
  // focus events are asked for here.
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
  // Sensitivity and other state changes repaint, so DrawItem sees the new disabled flag.
  g_signal_connect(area, "state-flags-changed", G_CALLBACK(+[](GtkWidget* w, GtkStateFlags, gpointer) {
                     gtk_widget_queue_draw(w);
                   }), nullptr);
  impl()->widget = impl()->inner = area;
  return true;
}

void Button::SetWindowRegion(const std::vector<Rect>& rects) {
  // Stored first, so Realized applies it later when the widget is not yet realized.
  state_.SetShape(rects);
  GtkWidget* w = impl()->widget;
  if (!w || !gtk_widget_get_realized(w)) return;
  // An empty list passes null, which clears both the drawn and the input shape.
  cairo_region_t* region = rects.empty() ? nullptr : MakeRegion(rects);
  gtk_widget_shape_combine_region(w, region);
  gtk_widget_input_shape_combine_region(w, region);
  if (region) cairo_region_destroy(region);
  Invalidate();
}

}  // namespace uikit
