#include "ui/dialogs/background_dialog.h"

#include "ui/skin/skin_drawing.h"

namespace ui {

void BackgroundDialog::SetBackgroundBitmap(int resourceId, int mode) {
  background_ = uikit::Bitmap::Load(resourceId);
  mode_ = mode;
  Invalidate(true);
}

bool BackgroundDialog::OnEraseBkgnd(uikit::Dc& dc) {
  if (background_.IsEmpty()) return uikit::Dialog::OnEraseBkgnd(dc);
  const uikit::Rect client = GetClientRect();
  if (mode_ != 1) {
    DrawSkinBitmap(dc, background_, client, kDrawTile);
    return true;
  }
  // The client-sized part of the picture from its top-left corner, onto a rectangle of the
  // picture's size centred in the client area: a plain copy when both sizes agree.
  const int w = background_.Width(), h = background_.Height();
  const int x = (client.Width() - w) / 2, y = (client.Height() - h) / 2;
  dc.StretchBlt(x, y, w, h, background_, 0, 0, client.Width(), client.Height());
  return true;
}

}  // namespace ui
