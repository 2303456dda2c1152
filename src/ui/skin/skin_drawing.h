// Drawing a skin bitmap into a rectangle, and a window shape from a mask bitmap.
#pragma once

#include <vector>

#include "uikit/bitmap.h"
#include "uikit/dc.h"
#include "uikit/geometry.h"

namespace ui {

enum DrawMode : short { kDrawNatural = 0, kDrawStretch = 1, kDrawTile = 2 };

// Mode 0: at natural size, cut to the rectangle; 1: stretched over it; 2: tiled from its
// top-left. With a mask (modes 0 and 1) the image shows where the mask is black and the
// background where it is white, composed off-screen and copied once.
void DrawSkinBitmap(uikit::Dc& dc, const uikit::Bitmap& bitmap, const uikit::Rect& rect, short mode,
                    const uikit::Bitmap& mask = {});

// The bitmap's pixels other than `transparent` as rectangles of one row each: rows from the
// last to the first, runs from left to right; a run reaching the last column ends at the width.
std::vector<uikit::Rect> BuildRegionFromBitmap(const uikit::Bitmap& bitmap, uikit::Color transparent);

}  // namespace ui
