/*
 * Draws skin bitmaps at natural size, stretched or tiled, composing a masked picture off-screen.
 * It also turns a mask bitmap into rectangles of one row each for a window shape.
 */
#include "ui/skin/skin_drawing.h"

#include <algorithm>

namespace ui {
namespace {

void Tile(uikit::Dc& dc, const uikit::Bitmap& bitmap, const uikit::Rect& rect) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // Steps by the bitmap's size and cuts the last column and row: a 50-wide rectangle with a
  // 20-wide bitmap gets copies 20, 20 and 10 wide.
  for (int y = rect.top; y < rect.bottom; y += h)
    for (int x = rect.left; x < rect.right; x += w)
      dc.BitBlt(x, y, std::min(w, rect.right - x), std::min(h, rect.bottom - y), bitmap, 0, 0);
}

// One raster step of the masked drawing, at natural size or stretched over the whole target.
void Step(uikit::Dc& dc, const uikit::Rect& to, const uikit::Bitmap& from, short mode, uikit::Rop rop) {
  // At natural size the copy is cut to the smaller of target and bitmap, so a small bitmap leaves
  // the rest of the target untouched.
  if (mode == kDrawStretch) dc.StretchBlt(to.left, to.top, to.Width(), to.Height(), from, 0, 0, from.Width(), from.Height(), rop);
  else dc.BitBlt(to.left, to.top, std::min(to.Width(), from.Width()), std::min(to.Height(), from.Height()), from, 0, 0, rop);
}

}  // namespace

void DrawSkinBitmap(uikit::Dc& dc, const uikit::Bitmap& bitmap, const uikit::Rect& rect, short mode,
                    const uikit::Bitmap& mask) {
  if (bitmap.IsEmpty() || rect.IsEmpty()) return;
  if (mode == kDrawTile) return Tile(dc, bitmap, rect);
  if (mask.IsEmpty()) return Step(dc, rect, bitmap, mode, uikit::Rop::kCopy);
  uikit::Bitmap offscreen = uikit::Bitmap::Create(rect.Width(), rect.Height());
  uikit::Dc off(offscreen);
  const uikit::Rect local{0, 0, rect.Width(), rect.Height()};
  // The background goes in first. Where the mask is white, the two invert steps cancel and leave
  // it. Where the mask is black, the AND clears it and the second invert leaves the image.
  off.BitBlt(0, 0, rect.Width(), rect.Height(), dc, rect.left, rect.top);
  Step(off, local, bitmap, mode, uikit::Rop::kInvert);
  Step(off, local, mask, mode, uikit::Rop::kAnd);
  Step(off, local, bitmap, mode, uikit::Rop::kInvert);
  dc.BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), offscreen, 0, 0);
}

std::vector<uikit::Rect> BuildRegionFromBitmap(const uikit::Bitmap& bitmap, uikit::Color transparent) {
  std::vector<uikit::Rect> runs;
  const int w = bitmap.Width();
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    int start = -1;
    for (int x = 0; x < w; ++x) {
      const bool opaque = bitmap.GetPixel(x, y) != transparent;
      if (opaque && start < 0) start = x;
      if (start < 0) continue;
      if (!opaque) {
        // A run ends at the first transparent pixel: in a 6-wide row with opaque pixels 2, 3 and 5
        // it yields [2,4) and [5,6), the latter closed at the width.
        runs.push_back({start, y, x, y + 1});
        start = -1;
      } else if (x == w - 1) {
        runs.push_back({start, y, w, y + 1});
      }
    }
  }
  return runs;
}

}  // namespace ui
