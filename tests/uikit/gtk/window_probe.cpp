// The test probes on GTK: the root window's pixels, a dialog's back buffer, the open message box.
#include "uikit/window_probe.h"

#include <cstdlib>

#include "platform/text.h"
#include "uikit/gtk/surface_private.h"
#include "uikit/gtk/window_private.h"

namespace testsupport {

// An empty string means a display is set; any other text is the reason GuiTest::SetUp gives for
// skipping.
std::string MissingDisplay() {
  return std::getenv("DISPLAY") ? std::string() : "no X display (scripts/test runs these under Xvfb)";
}

// Returns an empty bitmap if there is no root window, the rectangle is empty or GDK cannot read
// it; otherwise it paints the root window's pixbuf onto a new bitmap's cairo surface, so the
// result has uikit's pixel layout.
uikit::Bitmap CaptureScreen(const uikit::Rect& r) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root || r.IsEmpty()) return {};
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, r.left, r.top, r.Width(), r.Height());
  if (!pixels) return {};
  uikit::Bitmap shot = uikit::Bitmap::Create(r.Width(), r.Height());
  cairo_t* cr = cairo_create(shot.impl()->surface);
  gdk_cairo_set_source_pixbuf(cr, pixels, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(pixels);
  return shot;
}

// Renders the dirty areas first, so the back buffer copy matches what the dialog shows now.
uikit::Bitmap WindowPixels(const uikit::Dialog& dialog) {
  dialog.impl()->RenderDirty();
  return dialog.impl()->backBuffer.Clone();
}

// WebKitGTK renders every page.
bool HtmlViewShowsPages() { return true; }
bool HasWebEngine(const uikit::HtmlView& view) { return view.IsWindow(); }

bool TakesKeys(const uikit::Dialog& dialog) {
  GtkWidget* window = dialog.impl()->window;
  return window && gtk_window_has_toplevel_focus(GTK_WINDOW(window));
}

bool IsMessageBoxOpen() { return uikit::OpenMessageBox() != nullptr; }

bool AnswerOpenMessageBox(int answer) {
  GtkWidget* box = uikit::OpenMessageBox();
  if (!box) return false;
  // This emits the dialog's response signal with `answer`, as a button press would.
  gtk_dialog_response(GTK_DIALOG(box), answer);
  return true;
}

std::u16string OpenMessageBoxText() {
  GtkWidget* box = uikit::OpenMessageBox();
  if (!box) return {};
  gchar* text = nullptr;
  // The string property comes back as a copy, hence the g_free below.
  g_object_get(box, "text", &text, nullptr);
  std::u16string result = text ? platform::Utf8ToWide(text) : std::u16string();
  g_free(text);
  return result;
}

}  // namespace testsupport
