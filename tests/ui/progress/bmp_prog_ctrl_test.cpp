#include "ui/progress/bmp_prog_ctrl.h"

#include <gtest/gtest.h>

namespace {

using uikit::Bitmap;
using uikit::Rgb;

constexpr uikit::Color kLeft = Rgb(200, 0, 0), kRight = Rgb(0, 0, 200),
                       kGround = Rgb(0, 90, 0);

// A fill picture whose left half is red and right half blue, so the part drawn can be told.
Bitmap TwoHalves(int width, int height) {
  Bitmap fill = Bitmap::Create(width, height, kLeft);
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) fill.SetPixel(x, y, kRight);
  return fill;
}

class BmpProgCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar_.SetRect(uikit::Rect::FromSize(0, 0, 100, 10));
    bar_.SetFillBitmap(TwoHalves(40, 4));
    bar_.SetRange(0, 100);
  }
  // The bar drawn at (5, 3) on a green ground.
  Bitmap Drawn() {
    Bitmap target = Bitmap::Create(120, 20, kGround);
    uikit::Dc dc(target);
    bar_.Draw(dc, 5, 3);
    return target;
  }
  ui::CBmpProgCtrl bar_;
};

TEST_F(BmpProgCtrlTest, HalfAPositionFillsHalfTheBarWithTheLeftHalfOfTheFill) {
  ASSERT_TRUE(bar_.SetPos(50));
  const Bitmap drawn = Drawn();
  EXPECT_EQ(drawn.GetPixel(5, 3), kLeft);
  EXPECT_EQ(drawn.GetPixel(5 + 49, 3 + 9), kLeft);
  EXPECT_NE(drawn.GetPixel(5 + 50, 3 + 5), kLeft);
  EXPECT_NE(drawn.GetPixel(5 + 50, 3 + 5), kRight) << "the right half of the fill is never shown at 50";
  EXPECT_NE(drawn.GetPixel(5 + 99, 3 + 5), kGround) << "the background covers the whole bar";
  EXPECT_EQ(drawn.GetPixel(5 + 100, 3 + 5), kGround);
  EXPECT_EQ(drawn.GetPixel(4, 3), kGround);
}

TEST_F(BmpProgCtrlTest, PositionOutsideTheRangeIsRefusedAndKept) {
  ASSERT_TRUE(bar_.SetPos(30));
  EXPECT_FALSE(bar_.SetPos(101));
  EXPECT_FALSE(bar_.SetPos(-1));
  EXPECT_EQ(bar_.GetPos(), 30);
  bar_.SetRange(60, 40);  // either order
  EXPECT_FALSE(bar_.SetPos(30));
  EXPECT_TRUE(bar_.SetPos(40));
}

// A position at the top of a range that starts above 0 would fill past the bar; a range of one
// value would divide by zero. Both stay inside the bar.
TEST_F(BmpProgCtrlTest, FillNeverLeavesTheBar) {
  const std::tuple<int, int, int, double> cases[] = {
      {0, 100, 0, 0.0}, {0, 100, 100, 1.0}, {1, 100, 100, 1.0}, {5, 5, 5, 0.0}, {0, 200, 50, 0.25},
  };
  for (const auto& [low, high, position, fraction] : cases) {
    bar_.SetRange(low, high);
    ASSERT_TRUE(bar_.SetPos(position));
    EXPECT_DOUBLE_EQ(bar_.Fraction(), fraction) << low << ".." << high << " at " << position;
  }
  bar_.SetRange(1, 100);
  ASSERT_TRUE(bar_.SetPos(100));
  const Bitmap drawn = Drawn();
  EXPECT_EQ(drawn.GetPixel(5 + 99, 3 + 5), kRight);
  EXPECT_EQ(drawn.GetPixel(5 + 100, 3 + 5), kGround);
}

TEST(BmpProgCtrlDefaultsTest, StartsAtZeroInARangeOfOneToAHundredOverItsOwnTrough) {
  ui::CBmpProgCtrl bar;
  EXPECT_EQ(bar.GetPos(), 0);
  EXPECT_FALSE(bar.SetPos(0)) << "0 lies below the range 1..100 until the owner sets 0..100";
  EXPECT_TRUE(bar.SetPos(1));
  bar.SetRect(uikit::Rect::FromSize(0, 0, 475, 28));
  Bitmap target = Bitmap::Create(475, 28, kGround);
  uikit::Dc dc(target);
  bar.Draw(dc, 0, 0);
  EXPECT_NE(target.GetPixel(237, 14), kGround) << "the trough (bitmap 241) is drawn";
}

}  // namespace
