// The bitmap progress bar: a background picture with the left part of a fill picture over it,
// as wide as the position's share of the range. The bar's own window stays hidden; its owner
// draws it into its own picture with Draw.
#pragma once

#include "uikit/bitmap.h"
#include "uikit/control.h"
#include "uikit/dc.h"
#include "uikit/geometry.h"

namespace ui {

class CBmpProgCtrl : public uikit::Static {
 public:
  CBmpProgCtrl();  // the skin's bar trough, range 1 to 100, position 0

  void SetFillBitmap(const uikit::Bitmap& fill) { fill_ = fill; }
  void SetOwner(uikit::Dialog* owner) { owner_ = owner; }
  // Where the owner draws the bar; also its size (the window, when there is one, follows).
  void SetRect(const uikit::Rect& rect);
  const uikit::Rect& GetRect() const { return rect_; }

  void SetRange(int a, int b);  // minimum := the smaller, maximum := the larger
  int GetPos() const { return position_; }
  // Outside the range: the position stays and the result is false.
  bool SetPos(int position);
  // position / (maximum - minimum), held to 0..1; 0 for an empty range.
  double Fraction() const;
  // The background stretched over the bar's size at (x, y), the fill's left part over it.
  void Draw(uikit::Dc& dc, int x, int y) const;

 private:
  uikit::Rect FilledRect(double fraction) const;
  void InvalidateInOwner(const uikit::Rect& rect) const;

  uikit::Bitmap background_;
  uikit::Bitmap fill_;
  uikit::Dialog* owner_ = nullptr;
  uikit::Rect rect_;
  int minimum_ = 1;
  int maximum_ = 100;
  int position_ = 0;
};

}  // namespace ui
