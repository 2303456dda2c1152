// What the screen shows, for pictures of windows as a player sees them (child windows and the
// HTML view included).
#pragma once

#include "uikit/bitmap.h"
#include "uikit/geometry.h"

namespace uikit {

Bitmap CaptureScreen(const Rect& screenRect);

}  // namespace uikit
