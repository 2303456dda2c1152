/*
 * Copies a screen rectangle into a new Bitmap by painting the root window's pixels onto its cairo
 * surface. An empty rectangle or a failed read gives an empty Bitmap.
 */
#include "uikit/screen.h"

#include <gtk/gtk.h>

#include "uikit/surface_private.h"

namespace uikit {

Bitmap CaptureScreen(const Rect& r) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root || r.IsEmpty()) return {};
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, r.left, r.top, r.Width(), r.Height());
  if (!pixels) return {};
  Bitmap shot = Bitmap::Create(r.Width(), r.Height());
  cairo_t* cr = cairo_create(shot.impl()->surface);
  gdk_cairo_set_source_pixbuf(cr, pixels, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(pixels);
  return shot;
}

}  // namespace uikit
