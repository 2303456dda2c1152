// Inside the window layer only: the cairo objects behind Bitmap and Dc.
#pragma once

#include <cairo.h>

#include <functional>

#include "uikit/bitmap.h"
#include "uikit/dc.h"

namespace uikit {

struct Bitmap::Impl {
  cairo_surface_t* surface = nullptr;  // CAIRO_FORMAT_RGB24 image
  explicit Impl(cairo_surface_t* s) : surface(s) {}
  ~Impl() { cairo_surface_destroy(surface); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

struct Dc::Impl {
  cairo_surface_t* target = nullptr;  // an RGB24 image surface, referenced
  Rect clip;
  Color textColor = Rgb(0, 0, 0);
  Color bkColor = Rgb(255, 255, 255);
  BkMode bkMode = BkMode::kOpaque;
  Font font;
  // Told which part was drawn on when the DC goes away (a window DC shows it then).
  std::function<void(const Rect&)> onRelease;
  Rect touched;

  Impl(cairo_surface_t* surface, Rect clipRect);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  void Touch(const Rect& r) { touched = touched.Union(r.Intersect(clip)); }
};

// Wraps a new reference to `surface`; the surface must be an RGB24 image.
Bitmap WrapSurface(cairo_surface_t* surface);
// Loads the font configuration that maps the system's face names; safe to call repeatedly.
void EnsureFontSetup();
// Makes sure the skin bundle is registered with GIO.
void EnsureSkinBundle();

}  // namespace uikit
