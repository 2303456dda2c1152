// Skin bitmaps drawn into rectangles in the three modes and through a mask, and window shapes
// built from a mask.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/skin/skin_drawing.h"

namespace ui {
namespace {

using uikit::Bitmap;
using uikit::Rect;
using uikit::Rgb;

constexpr uikit::Color kW = Rgb(255, 255, 255), kK = Rgb(0, 0, 0), kBg = Rgb(7, 8, 9), kImg = Rgb(200, 60, 20);

Bitmap FromRows(std::initializer_list<const char*> rows) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(std::strlen(*rows.begin()));
  Bitmap b = Bitmap::Create(w, h);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, row[x] == '#' ? kK : kW);
    ++y;
  }
  return b;
}

TEST(BuildRegionFromBitmapTest, RunsPerRowFromTheLastRowAndAnOpaqueLastColumnEndsAtTheWidth) {
  const Bitmap mask = FromRows({
      "..##.",
      "#..##",
      ".....",
      "#####",
  });
  const std::vector<Rect> expected = {
      {0, 3, 5, 4},                // the whole last row: the run reaches the last column
      {0, 1, 1, 2}, {3, 1, 5, 2},  // an opaque last column ends the run at the width
      {2, 0, 4, 1},                // a run ended by a transparent pixel ends at that pixel
  };
  EXPECT_EQ(BuildRegionFromBitmap(mask, kW), expected);
  EXPECT_TRUE(BuildRegionFromBitmap(FromRows({"...", "..."}), kW).empty());
}

TEST(DrawSkinBitmapTest, ModesCopyStretchAndTile) {
  Bitmap image = FromRows({"#.", ".."});  // black top-left, white elsewhere
  struct Case {
    short mode;
    std::vector<std::pair<uikit::Point, uikit::Color>> pixels;
  };
  const Rect rect{1, 1, 6, 5};  // 5 x 4
  for (const Case& c : {
           Case{kDrawNatural, {{{1, 1}, kK}, {{2, 1}, kW}, {{2, 2}, kW}, {{3, 1}, kBg}, {{1, 3}, kBg}}},
           Case{kDrawStretch, {{{1, 1}, kK}, {{3, 2}, kK}, {{4, 1}, kW}, {{5, 4}, kW}, {{6, 1}, kBg}}},
           Case{kDrawTile, {{{1, 1}, kK}, {{3, 1}, kK}, {{5, 3}, kK}, {{4, 4}, kW}, {{6, 1}, kBg}, {{1, 5}, kBg}}},
       }) {
    Bitmap target = Bitmap::Create(8, 8, kBg);
    uikit::Dc dc(target);
    DrawSkinBitmap(dc, image, rect, c.mode);
    for (const auto& [p, color] : c.pixels) EXPECT_EQ(target.GetPixel(p.x, p.y), color) << c.mode << " at " << p.x << "," << p.y;
  }
}

TEST(DrawSkinBitmapTest, AMaskShowsTheImageWhereBlackAndTheBackgroundWhereWhite) {
  Bitmap image = Bitmap::Create(2, 2, kImg);
  Bitmap mask = FromRows({"#.", ".#"});
  for (short mode : {kDrawNatural, kDrawStretch}) {
    Bitmap target = Bitmap::Create(6, 6, kBg);
    uikit::Dc dc(target);
    const Rect rect = mode == kDrawNatural ? Rect{2, 2, 4, 4} : Rect{2, 2, 6, 6};
    DrawSkinBitmap(dc, image, rect, mode, mask);
    EXPECT_EQ(target.GetPixel(2, 2), kImg) << mode;
    EXPECT_EQ(target.GetPixel(3, 2), mode == kDrawNatural ? kBg : kImg) << mode;
    EXPECT_EQ(target.GetPixel(rect.right - 1, rect.bottom - 1), kImg) << mode;
    EXPECT_EQ(target.GetPixel(rect.right - 1, rect.top), kBg) << mode;
    EXPECT_EQ(target.GetPixel(1, 1), kBg) << mode;
  }
}

}  // namespace
}  // namespace ui
