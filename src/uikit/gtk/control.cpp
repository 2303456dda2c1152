/*
 * Wraps each child control around a pair of GTK widgets: `widget` is the outer one placed in the
 * dialog's GtkFixed, and `inner` is the one that takes focus and content. For a plain control both
 * are the same drawing area; for TextBox, inner is a text view inside a scroller. Geometry,
 * visibility and sensitivity calls act on widget and do nothing while it is null, while focus
 * calls act on inner. DestroyWindow clears both fields, removes the control from its dialog's list
 * and disconnects every handler carrying this control as data before destroying the widget tree.
 * TextBox converts between UTF-16 strings and the UTF-8 buffer of a read-only, word-wrapping text
 * view.
 */
#include "uikit/control.h"

#include "platform/text.h"
#include "uikit/dialog.h"
#include "uikit/gtk/surface_private.h"
#include "uikit/ui_thread.h"
#include "uikit/gtk/window_private.h"

namespace uikit {

// Builds the union of the rectangles, so overlapping ones merge and an empty vector gives an empty
// region; the caller owns the new region and releases it with cairo_region_destroy.
cairo_region_t* MakeRegion(const std::vector<Rect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    const cairo_rectangle_int_t box{r.left, r.top, r.Width(), r.Height()};
    cairo_region_union_rectangle(region, &box);
  }
  return region;
}

// Removes every handler whose user data is data, from widget and recursively from each child of
// any container beneath it; handlers with other data stay connected.
void DisconnectHandlers(GtkWidget* widget, void* data) {
  g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer d) { DisconnectHandlers(child, d); }, data);
}

ControlState& StateOf(const Control& control) { return *control.impl(); }

// Drops the widget pointers and the parent link without destroying anything; afterwards IsWindow
// is false and every widget call on the control does nothing.
void ForgetWindow(Control& control) {
  Control::Impl& c = *control.impl();
  c.widget = c.inner = nullptr;
  c.parent = nullptr;
}

// The back pointer lets code that holds only the Impl reach the Control.
Control::Control() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

Control::~Control() { DestroyWindow(); }

bool Control::IsWindow() const { return impl_->widget != nullptr; }

void Control::MoveWindow(const Rect& rect) {
  // The rect is stored even without a widget, so PlaceChild can position the widget when it is
  // created later.
  impl_->rect = rect;
  if (!impl_->widget) return;
  gtk_fixed_move(GTK_FIXED(impl_->parent->impl()->fixed), impl_->widget, rect.left, rect.top);
  // Sizes are clamped to at least 1 pixel, so a rect from left 10 to right 10 still requests a
  // 1-pixel width.
  gtk_widget_set_size_request(impl_->widget, std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void Control::ShowWindow(bool show) {
  if (!impl_->widget) return;
  // show_all also shows the inner widgets, such as the text view inside a TextBox's scroller.
  if (show) gtk_widget_show_all(impl_->widget);
  else gtk_widget_hide(impl_->widget);
}

bool Control::IsVisible() const { return impl_->widget && gtk_widget_get_visible(impl_->widget); }

void Control::EnableWindow(bool enable) {
  if (impl_->widget) gtk_widget_set_sensitive(impl_->widget, enable);
}

bool Control::IsWindowEnabled() const { return impl_->widget && gtk_widget_get_sensitive(impl_->widget); }

void Control::Invalidate() {
  if (impl_->widget) gtk_widget_queue_draw(impl_->widget);
}

void Control::SetFocus() {
  // Focus goes to inner, so a TextBox focuses its text view rather than the scroller.
  if (impl_->inner) gtk_widget_grab_focus(impl_->inner);
}

bool Control::HasFocus() const { return impl_->inner && gtk_widget_has_focus(impl_->inner); }

void Control::DestroyWindow() {
  if (!impl_->widget) return;
  Dialog* parent = impl_->parent;
  GtkWidget* widget = impl_->widget;
  // The fields are cleared before anything is destroyed, so code that runs during the destruction
  // sees a control without a window.
  ForgetWindow(*this);
  // Leaving the dialog's controls list keeps Dialog::DestroyWindow from reaching this control
  // later.
  if (parent) std::erase(parent->impl()->controls, this);
  // No handler may reach this object while its window goes away (it may be half destroyed).
  DisconnectHandlers(widget, this);
  gtk_widget_destroy(widget);
}

bool Control::CreateWindowFor(Dialog&) {
  impl_->widget = impl_->inner = gtk_drawing_area_new();
  return true;
}

// ---- TextBox ----

namespace {

GtkTextView* TextViewOf(const Control::Impl& c) { return c.inner ? GTK_TEXT_VIEW(c.inner) : nullptr; }

// The box sits on the dark skin: the same dark ground, warm light text, the CJK face.
constexpr char kTextBoxCss[] =
    "textview, textview text { background-color: #0e131b; color: #e8dfcc; }"
    "textview { font-family: 'Noto Sans CJK SC'; font-size: 12px; }"
    "scrolledwindow { border: 1px solid #3a4658; }";

}  // namespace

bool TextBox::CreateWindowFor(Dialog&) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // Text wraps, so the scroller never needs a horizontal bar and shows a vertical one only when
  // the text is taller than the box.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget* view = gtk_text_view_new();
  GtkTextView* tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_cursor_visible(tv, FALSE);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(tv, 8);
  gtk_text_view_set_right_margin(tv, 8);
  gtk_text_view_set_top_margin(tv, 6);
  gtk_text_view_set_pixels_below_lines(tv, 2);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kTextBoxCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The same provider goes on both widgets because the border rule matches the scroller and the
  // other rules match the view; the unref drops only this function's reference.
  gtk_style_context_add_provider(gtk_widget_get_style_context(scroller), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  impl()->widget = scroller;
  impl()->inner = view;
  return true;
}

void TextBox::SetText(const std::u16string& text) {
  if (GtkTextView* tv = TextViewOf(*impl())) {
    const std::string utf8 = platform::WideToUtf8(text);
    // The byte length of the UTF-8 form is passed, not the count of UTF-16 units.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(tv), utf8.c_str(), static_cast<int>(utf8.size()));
  }
}

std::u16string TextBox::GetText() const {
  GtkTextView* tv = TextViewOf(*impl());
  if (!tv) return {};
  GtkTextIter start, end;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(tv);
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out hidden characters; the returned copy is newly allocated and is freed once it
  // has been converted.
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::u16string wide = platform::Utf8ToWide(text);
  g_free(text);
  return wide;
}

void TextBox::ShowFromStart() {
  GtkTextView* tv = TextViewOf(*impl());
  if (!tv) return;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(tv);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_place_cursor(buffer, &start);
  // A zero margin with no alignment scrolls only as far as needed to bring the start into view.
  gtk_text_view_scroll_to_iter(tv, &start, 0.0, FALSE, 0.0, 0.0);
}

}  // namespace uikit
