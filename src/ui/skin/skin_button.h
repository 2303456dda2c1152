// The skinned button: a child window drawn from one bitmap per state (normal, pressed, hover,
// disabled, focus), optionally shaped by a mask, with hover tracking, and acting as a push
// button, a check box or a radio button.
#pragma once

#include <cstdint>
#include <vector>

#include "uikit/bitmap.h"
#include "uikit/control.h"
#include "uikit/geometry.h"

namespace ui {

// Button styles that make the check-box and radio kinds (low byte of the window style).
inline constexpr std::uint32_t kStyleAutoCheckBox = 0x3;
inline constexpr std::uint32_t kStyleAutoRadioButton = 0x9;
// Posted to the other buttons of a radio group when one becomes checked.
inline constexpr unsigned kGroupUncheckMessage = 0x500;

class CSkinButton : public uikit::Button {
 public:
  enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };

  CSkinButton();

  // Resource numbers, 0 = none. The disabled face defaults to the normal one. A mask shapes
  // the window (white is outside); with draw mode 0 the button takes the mask's size.
  void SetBitmaps(int normal, int pressed, int hover, int disabled, int focus, int mask, short drawMode = 1,
                  int border = 0, short inset = 0);
  // The same with pictures at hand instead of resource numbers (empty = none).
  struct Faces {
    uikit::Bitmap normal, pressed, hover, disabled, focus, mask;
  };
  void SetFaces(const Faces& faces, short drawMode = 1, int border = 0, short inset = 0);
  void SetCheck(bool checked);  // BM_SETCHECK
  bool GetCheck() const { return checked_; }  // BM_GETCHECK
  int GetKind() const { return kind_; }
  bool IsTracking() const { return tracking_; }
  short GetDrawMode() const { return drawMode_; }
  const std::vector<uikit::Rect>& GetRegion() const { return region_; }

 protected:
  void PreSubclassWindow() override;
  void DrawItem(uikit::Dc& dc, const uikit::DrawItemState& state) override;
  bool OnEraseBkgnd() override { return true; }
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnKeyDown(unsigned key) override;
  void OnKillFocus() override;
  std::intptr_t OnMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override;

 private:
  void ToggleFromRelease();
  void DrawLabel(uikit::Dc& dc, const uikit::Rect& rect, uikit::Color color);
  void DrawFace(uikit::Dc& dc, const uikit::Bitmap& face, const uikit::Rect& rect);

  bool checked_ = false;
  int kind_ = kPush;
  bool tracking_ = false;
  bool pressed_ = false;
  uikit::Bitmap normal_, pressedFace_, disabled_, mask_, hover_, focus_;
  short inset_ = 0;
  uikit::Color textColor_;
  std::vector<uikit::Rect> region_;
  int border_ = 0;
  short drawMode_ = 1;
};

}  // namespace ui
