// Device-context operations on small bitmaps, without a display: the pixel results the skin's
// drawing relies on. The same cases run on every window system and the pixel operations give the
// same pixels on each; text is drawn by each system's own font rasterizer, so the text cases
// check where and in what colour it lands, not its exact pixels.
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "support/sandbox.h"
#include "uikit/bitmap.h"
#include "uikit/dc.h"

namespace uikit {
namespace {

constexpr Color kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kWhite = Rgb(255, 255, 255),
                kBlack = Rgb(0, 0, 0);

// A 2 x 2 source: red, green / blue, white.
Bitmap Quad() {
  Bitmap b = Bitmap::Create(2, 2);
  b.SetPixel(0, 0, kRed);
  b.SetPixel(1, 0, kGreen);
  b.SetPixel(0, 1, kBlue);
  b.SetPixel(1, 1, kWhite);
  return b;
}

TEST(DcTest, BitBltCopiesTheSourceRectangleAndCutsAtTheClip) {
  Bitmap target = Bitmap::Create(4, 4, kBlack);
  Dc dc(target);
  dc.IntersectClipRect({0, 0, 3, 4});
  dc.BitBlt(1, 1, 2, 2, Quad(), 0, 0);
  dc.BitBlt(2, 0, 2, 1, Quad(), 0, 0);  // the second column falls outside the clip
  EXPECT_EQ(target.GetPixel(1, 1), kRed);
  EXPECT_EQ(target.GetPixel(2, 1), kGreen);
  EXPECT_EQ(target.GetPixel(1, 2), kBlue);
  EXPECT_EQ(target.GetPixel(2, 2), kWhite);
  EXPECT_EQ(target.GetPixel(2, 0), kRed);
  EXPECT_EQ(target.GetPixel(3, 0), kBlack);
  EXPECT_EQ(target.GetPixel(0, 0), kBlack);
  EXPECT_EQ(dc.GetPixel(1, 1), kRed);
}

// Unscaled copies read rows straight along; the parts of the rectangle beyond the source on any
// side leave the destination as it was.
TEST(DcTest, UnscaledCopyLeavesPixelsWhoseSourceLiesOutsideTheSource) {
  struct Case {
    int sx, sy;
    Color expected[4][4];
  };
  const Case cases[] = {
      {-1, -1, {{kBlack, kBlack, kBlack, kBlack}, {kBlack, kRed, kGreen, kBlack},
                {kBlack, kBlue, kWhite, kBlack}, {kBlack, kBlack, kBlack, kBlack}}},
      {1, 1, {{kWhite, kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack, kBlack},
              {kBlack, kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack, kBlack}}},
      {-3, 0, {{kBlack, kBlack, kBlack, kRed}, {kBlack, kBlack, kBlack, kBlue},
               {kBlack, kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack, kBlack}}},
  };
  for (const Case& c : cases) {
    Bitmap target = Bitmap::Create(4, 4, kBlack);
    Dc(target).BitBlt(0, 0, 4, 4, Quad(), c.sx, c.sy);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(target.GetPixel(x, y), c.expected[y][x]) << c.sx << "," << c.sy << " at " << x << "," << y;
  }
}

TEST(DcTest, StretchBltTakesTheNearestSourcePixel) {
  Bitmap target = Bitmap::Create(4, 4, kBlack);
  Dc dc(target);
  dc.StretchBlt(0, 0, 4, 4, Quad(), 0, 0, 2, 2);
  const Color expected[4][4] = {{kRed, kRed, kGreen, kGreen},
                                {kRed, kRed, kGreen, kGreen},
                                {kBlue, kBlue, kWhite, kWhite},
                                {kBlue, kBlue, kWhite, kWhite}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.GetPixel(x, y), expected[y][x]) << x << "," << y;
  // Shrinking a part: the left column of the source, 2 high, onto one pixel row.
  Bitmap small = Bitmap::Create(1, 1, kBlack);
  Dc(small).StretchBlt(0, 0, 1, 1, Quad(), 0, 0, 1, 2);
  EXPECT_EQ(small.GetPixel(0, 0), kRed);
}

TEST(DcTest, InvertAndMaskShowTheImageWhereTheMaskIsBlack) {
  // background ^ image, & mask, ^ image: image where the mask is black, background where white.
  Bitmap background = Bitmap::Create(2, 1, Rgb(10, 20, 30));
  Bitmap image = Bitmap::Create(2, 1, Rgb(200, 100, 50));
  Bitmap mask = Bitmap::Create(2, 1, kWhite);
  mask.SetPixel(0, 0, kBlack);
  Dc dc(background);
  dc.BitBlt(0, 0, 2, 1, image, 0, 0, Rop::kInvert);
  EXPECT_EQ(background.GetPixel(0, 0), Rgb(10 ^ 200, 20 ^ 100, 30 ^ 50));
  dc.BitBlt(0, 0, 2, 1, mask, 0, 0, Rop::kAnd);
  dc.BitBlt(0, 0, 2, 1, image, 0, 0, Rop::kInvert);
  EXPECT_EQ(background.GetPixel(0, 0), Rgb(200, 100, 50));
  EXPECT_EQ(background.GetPixel(1, 0), Rgb(10, 20, 30));
}

TEST(DcTest, CopyWithinOneBitmapReadsTheSourceBeforeWriting) {
  Bitmap b = Bitmap::Create(3, 1, kBlack);
  b.SetPixel(0, 0, kRed);
  b.SetPixel(1, 0, kGreen);
  Dc dc(b);
  dc.BitBlt(1, 0, 2, 1, dc, 0, 0);
  EXPECT_EQ(b.GetPixel(1, 0), kRed);
  EXPECT_EQ(b.GetPixel(2, 0), kGreen);
}

TEST(DcTest, FocusRectangleDrawnTwiceLeavesNoTrace) {
  Bitmap b = Bitmap::Create(8, 6, Rgb(40, 50, 60));
  const Bitmap before = b.Clone();
  Dc dc(b);
  dc.DrawFocusRect({1, 1, 7, 5});
  EXPECT_NE(b.GetPixel(1, 1), before.GetPixel(1, 1));
  dc.DrawFocusRect({1, 1, 7, 5});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b.GetPixel(x, y), before.GetPixel(x, y));
}

bool AnyPixel(const Bitmap& b, const Rect& r, Color c) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (b.GetPixel(x, y) == c) return true;
  return false;
}

TEST(DcTest, TextIsDrawnInTheTextColourInsideItsRectangleOnly) {
  Bitmap b = Bitmap::Create(120, 40, kBlack);
  Dc dc(b);
  dc.SetBkMode(BkMode::kTransparent);
  dc.SetTextColor(Rgb(255, 255, 0));
  dc.SetFont(Font(u"宋体", 16, 8));
  const Size extent = dc.GetTextExtent(u"服务器");
  EXPECT_GE(extent.cx, 40);  // three CJK characters of about 16 pixels
  EXPECT_LE(extent.cx, 56);
  const Rect box{0, 0, 120, 40};
  dc.DrawTextIn(u"服务器", box, kTextCenter | kTextVCenter | kTextSingleLine);
  EXPECT_TRUE(AnyPixel(b, {40, 8, 80, 32}, Rgb(255, 255, 0)));
  EXPECT_FALSE(AnyPixel(b, {0, 0, 30, 40}, Rgb(255, 255, 0)));   // centred: nothing at the left
  Bitmap clipped = Bitmap::Create(120, 40, kBlack);
  Dc small(clipped);
  small.SetTextColor(kWhite);
  small.SetBkMode(BkMode::kTransparent);
  small.DrawTextIn(u"服务器", {0, 0, 10, 40}, kTextSingleLine);
  EXPECT_FALSE(AnyPixel(clipped, {10, 0, 120, 40}, kWhite));
}

TEST(DcTest, OpaqueTextFillsItsBoxWithTheBackgroundColour) {
  Bitmap b = Bitmap::Create(60, 30, kBlack);
  Dc dc(b);
  dc.SetBkColor(kBlue);
  dc.DrawTextAt(2, 2, u"区");
  EXPECT_EQ(b.GetPixel(3, 3), kBlue);
  EXPECT_EQ(b.GetPixel(59, 29), kBlack);
}

TEST(DcTest, SkinBitmapsLoadByResourceNumberAtTheirSizes) {
  struct Case {
    int id, width, height;
  };
  for (const Case& c : {Case{263, 754, 602}, Case{225, 508, 200}, Case{246, 390, 630}, Case{226, 90, 33},
                        Case{264, 14, 14}, Case{272, 88, 20}, Case{287, 149, 20}, Case{273, 13, 13},
                        Case{274, 18, 18}, Case{283, 17, 226}, Case{135, 20, 20}}) {
    const Bitmap b = Bitmap::Load(c.id);
    ASSERT_FALSE(b.IsEmpty()) << c.id;
    EXPECT_EQ(b.Width(), c.width) << c.id;
    EXPECT_EQ(b.Height(), c.height) << c.id;
  }
  EXPECT_TRUE(Bitmap::Load(99999).IsEmpty());
}

// The screenshots of the GUI tests are PNG files: what is saved must read back pixel for pixel,
// the order of red and blue included.
TEST(DcTest, PngFilesKeepEveryPixel) {
  testsupport::TempDir dir;
  Bitmap picture = Bitmap::Create(3, 2, kBlack);
  picture.SetPixel(0, 0, kRed);
  picture.SetPixel(1, 0, Rgb(1, 2, 3));
  picture.SetPixel(2, 1, kBlue);
  const platform::Path file = dir.path() / platform::PathFromUtf8("画面.png");
  ASSERT_TRUE(picture.SavePng(file));
  const Bitmap back = Bitmap::FromPngFile(file);
  ASSERT_EQ(back.Width(), 3);
  ASSERT_EQ(back.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixel(x, y), picture.GetPixel(x, y)) << x << "," << y;
  EXPECT_TRUE(Bitmap::FromPngFile(dir.Write("not-a-picture.png", "plain text")).IsEmpty());
}

}  // namespace
}  // namespace uikit
