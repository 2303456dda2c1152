// The skinned button: a child window drawn from one bitmap per state (normal, pressed, hover,
// disabled, focus), optionally shaped by a mask, with hover tracking, and acting as a push
// button, a check box or a radio button.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/skin/skin_button_state.h"
#include "uikit/bitmap.h"
#include "uikit/control.h"
#include "uikit/geometry.h"

namespace ui {

// Posted to the other buttons of a radio group when one becomes checked.
inline constexpr unsigned kGroupUncheckMessage = 0x500;

class CSkinButton : public uikit::Button {
 public:
  enum Kind { kPush = SkinButtonState::kPush, kCheckBox = SkinButtonState::kCheckBox, kRadio = SkinButtonState::kRadio };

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
  bool GetCheck() const { return state_.IsChecked(); }  // BM_GETCHECK
  int GetKind() const { return state_.GetKind(); }
  bool IsTracking() const { return state_.IsTracking(); }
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
  void React(const SkinButtonState::Reaction& reaction);
  void DrawLabel(uikit::Dc& dc, const uikit::Rect& rect, uikit::Color color);
  void DrawFace(uikit::Dc& dc, const uikit::Bitmap& face, const uikit::Rect& rect);

  SkinButtonState state_;  // checked, kind, tracking, pressed
  uikit::Bitmap normal_, pressedFace_, disabled_, mask_, hover_, focus_;
  short inset_ = 0;
  uikit::Color textColor_;
  std::vector<uikit::Rect> region_;
  int border_ = 0;
  short drawMode_ = 1;
};

}  // namespace ui
