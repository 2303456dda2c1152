// Inside the window layer only: what a device context keeps on every window system. Each
// system's Dc::Impl (gtk/ or win32/surface_private.h) extends it with the pixels it draws into.
#pragma once

#include <functional>

#include "uikit/dc.h"
#include "uikit/geometry.h"

namespace uikit {

struct DcState {
  explicit DcState(const Rect& clipRect) : clip(clipRect) {}

  Rect clip;
  Color textColor = Rgb(0, 0, 0);
  Color bkColor = Rgb(255, 255, 255);
  BkMode bkMode = BkMode::kOpaque;
  Font font;
  // Told which part was drawn on when the DC goes away (a window DC shows it then).
  std::function<void(const Rect&)> onRelease;
  Rect touched;

  void Touch(const Rect& r) { touched = touched.Union(r.Intersect(clip)); }
};

// The common files know Dc::Impl only as declared, so the step to the part it extends is taken
// by the window system's files, where the whole Impl is known.
DcState& StateOf(const Dc& dc);

}  // namespace uikit
