// A dialog whose background is one skin bitmap: centred (mode 1) or tiled (any other mode).
#pragma once

#include "uikit/bitmap.h"
#include "uikit/dialog.h"

namespace ui {

class BackgroundDialog : public uikit::Dialog {
 public:
  void SetBackgroundBitmap(int resourceId, int mode);
  const uikit::Bitmap& GetBackgroundBitmap() const { return background_; }

 protected:
  bool OnEraseBkgnd(uikit::Dc& dc) override;

 private:
  uikit::Bitmap background_;
  int mode_ = 1;
};

}  // namespace ui
