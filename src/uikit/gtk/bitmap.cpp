/*
 * Bitmaps on GTK as cairo RGB24 image surfaces held by a shared pointer: loaded from PNGs in the
 * bundled resources or on disk, or made blank. Loaded PNGs are flattened onto black so every
 * surface has one format, and pixel access flushes the surface first and marks it dirty after a
 * write, keeping cairo's drawing and direct memory access in step.
 */
#include "uikit/bitmap.h"

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "uikit/gtk/surface_private.h"

namespace uikit {
namespace {

// Rows are stride bytes apart, which may exceed width times four.
std::uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

// PNG pixels come as ARGB32 or RGB24; the window layer keeps RGB24 only.
cairo_surface_t* ToRgb24(cairo_surface_t* png) {
  // Owns `png` either way: destroyed on failure and after copying.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out);
  // Black first, so transparent PNG pixels come out black once the PNG is composited over it.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  cairo_surface_flush(out);
  return out;
}

struct ByteReader {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  // Written as size minus position so a read past the end fails without `at + length` overflowing.
  if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Bitmap Bitmap::Load(int resourceId) {
  EnsureSkinBundle();
  // An id maps to a resource path, e.g. 130 gives /autopatch/skin/130.png; a missing entry yields
  // an empty bitmap.
  const std::string path = "/autopatch/skin/" + std::to_string(resourceId) + ".png";
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  ByteReader reader{static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size)), size};
  // The reader walks the resource bytes, which stay referenced until decoding is done.
  cairo_surface_t* s = ToRgb24(cairo_image_surface_create_from_png_stream(ReadBytes, &reader));
  g_bytes_unref(bytes);
  Bitmap b;
  if (s) b.impl_ = std::make_shared<Impl>(s);
  return b;
}

Bitmap Bitmap::Create(int width, int height, Color fill) {
  Bitmap b;
  // Nonpositive sizes give an empty bitmap.
  if (width <= 0 || height <= 0) return b;
  b.impl_ = std::make_shared<Impl>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, fill);
  return b;
}

Bitmap Bitmap::FromPngFile(const std::filesystem::path& path) {
  cairo_surface_t* s = ToRgb24(cairo_image_surface_create_from_png(path.c_str()));
  Bitmap b;
  if (s) b.impl_ = std::make_shared<Impl>(s);
  return b;
}

bool Bitmap::IsEmpty() const { return !impl_; }
int Bitmap::Width() const { return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0; }
int Bitmap::Height() const { return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0; }

Color Bitmap::GetPixel(int x, int y) const {
  // Points outside the bitmap, or an empty bitmap, give kInvalidColor.
  if (!impl_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return kInvalidColor;
  cairo_surface_flush(impl_->surface);
  const std::uint32_t p = Row(impl_->surface, y)[x];
  // Cairo keeps red in bits 16–23 and blue in bits 0–7, the reverse of Color's layout, so the
  // channels are swapped.
  return Rgb((p >> 16) & 255, (p >> 8) & 255, p & 255);
}

void Bitmap::SetPixel(int x, int y, Color color) {
  if (!impl_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  cairo_surface_flush(impl_->surface);
  Row(impl_->surface, y)[x] = 0xFF000000u | (RedOf(color) << 16) | (GreenOf(color) << 8) | BlueOf(color);
  // Tells cairo its memory changed behind its back.
  cairo_surface_mark_dirty(impl_->surface);
}

bool Bitmap::SavePng(const std::filesystem::path& path) const {
  return impl_ && cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

Bitmap Bitmap::Clone() const {
  if (!impl_) return {};
  Bitmap copy = Create(Width(), Height());
  cairo_t* cr = cairo_create(copy.impl_->surface);
  cairo_set_source_surface(cr, impl_->surface, 0, 0);
  // SOURCE replaces the new surface's pixels outright instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

}  // namespace uikit
