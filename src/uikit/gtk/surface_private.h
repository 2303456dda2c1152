// Inside the window layer only: the cairo objects behind Bitmap and Dc.
#pragma once

#include <cairo.h>

#include "uikit/bitmap.h"
#include "uikit/dc.h"
#include "uikit/surface_state_private.h"

namespace uikit {

struct Bitmap::Impl {
  cairo_surface_t* surface = nullptr;  // CAIRO_FORMAT_RGB24 image
  explicit Impl(cairo_surface_t* s) : surface(s) {}
  ~Impl() { cairo_surface_destroy(surface); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

struct Dc::Impl : DcState {
  cairo_surface_t* target = nullptr;  // an RGB24 image surface, referenced

  Impl(cairo_surface_t* surface, Rect clipRect);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

// Loads the font configuration that maps the system's face names; safe to call repeatedly.
void EnsureFontSetup();
// Makes sure the skin bundle is registered with GIO.
void EnsureSkinBundle();

}  // namespace uikit
