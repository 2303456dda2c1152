#include "ui/skin/skin_button.h"

#include <algorithm>

#include "ui/skin/skin_drawing.h"
#include "uikit/dialog.h"

namespace ui {

CSkinButton::CSkinButton() : textColor_(uikit::syscolor::kButtonText) {}

void CSkinButton::PreSubclassWindow() {
  const std::uint32_t style = GetStyle() & 0xFF;
  kind_ = (style & 3) == 3 ? kCheckBox : (style & 9) == 9 ? kRadio : kPush;
}

void CSkinButton::SetBitmaps(int normal, int pressed, int hover, int disabled, int focus, int mask, short drawMode,
                             int border, short inset) {
  auto load = [](int id) { return id ? uikit::Bitmap::Load(id) : uikit::Bitmap(); };
  SetFaces({load(normal), load(pressed), load(hover), load(disabled), load(focus), load(mask)}, drawMode, border, inset);
}

void CSkinButton::SetFaces(const Faces& faces, short drawMode, int border, short inset) {
  normal_ = faces.normal;
  pressedFace_ = faces.pressed;
  hover_ = faces.hover;
  disabled_ = faces.disabled.IsEmpty() ? faces.normal : faces.disabled;
  focus_ = faces.focus;
  mask_ = faces.mask;
  drawMode_ = std::clamp<short>(drawMode, 0, 2);
  border_ = border;
  inset_ = std::max<short>(inset, 0);
  if (!mask_.IsEmpty()) {
    region_ = BuildRegionFromBitmap(mask_, uikit::Rgb(255, 255, 255));
    SetWindowRegion(region_);
    if (drawMode_ == kDrawNatural) SetWindowSize(mask_.Width(), mask_.Height());
  }
  Invalidate();
}

void CSkinButton::SetCheck(bool checked) {
  checked_ = kind_ != kPush && checked;
  if (kind_ == kRadio && checked && GetParent())
    for (uikit::Control* other : GetParent()->GetGroupMembers(this)) other->QueueMessage(kGroupUncheckMessage);
  Invalidate();
}

std::intptr_t CSkinButton::OnMessage(unsigned message, std::intptr_t, std::intptr_t) {
  if (message == kGroupUncheckMessage && checked_) {
    checked_ = false;
    Invalidate();
  }
  return 0;
}

void CSkinButton::OnLButtonDown(int x, int y) {
  tracking_ = false;  // the press ends hover tracking until the pointer moves again
  uikit::Button::OnLButtonDown(x, y);
  pressed_ = true;
}

void CSkinButton::ToggleFromRelease() {
  if (kind_ == kCheckBox) SetCheck(!checked_);
  else if (kind_ == kRadio) SetCheck(true);
}

void CSkinButton::OnLButtonUp(int x, int y) {
  if (IsPointerOver()) ToggleFromRelease();
  pressed_ = false;
  uikit::Button::OnLButtonUp(x, y);
}

void CSkinButton::OnMouseMove(int x, int y) {
  // The window beneath sees the move too, in its own coordinates.
  if (GetParent()) {
    const uikit::Rect at = GetWindowRect();
    GetParent()->PostMouseMove(at.left + x, at.top + y);
  }
  if (pressed_ && HasCapture()) {
    const bool over = IsPointerOver();
    if (over != GetPushed()) SetPushed(over);
  } else if (!tracking_) {
    tracking_ = true;
    Invalidate();
  }
  uikit::Button::OnMouseMove(x, y);
}

void CSkinButton::OnMouseLeave() {
  tracking_ = false;
  Invalidate();
}

void CSkinButton::OnKeyDown(unsigned key) {
  if (key == uikit::kKeySpace) ToggleFromRelease();
  uikit::Button::OnKeyDown(key);
}

void CSkinButton::OnKillFocus() {
  if (HasCapture()) {
    ReleaseCapture();
    pressed_ = false;
  }
  uikit::Button::OnKillFocus();
}

void CSkinButton::DrawFace(uikit::Dc& dc, const uikit::Bitmap& face, const uikit::Rect& rect) {
  if (face.IsEmpty()) dc.FillSolidRect(rect, uikit::syscolor::kButtonFace);
  else DrawSkinBitmap(dc, face, rect, drawMode_, mask_);
}

void CSkinButton::DrawLabel(uikit::Dc& dc, const uikit::Rect& rect, uikit::Color color) {
  dc.SetTextColor(color);
  dc.DrawTextIn(GetCaption(), rect, uikit::kTextCenter | uikit::kTextVCenter | uikit::kTextSingleLine);
}

void CSkinButton::DrawItem(uikit::Dc& dc, const uikit::DrawItemState& item) {
  // While pressed, the pushed look follows the pointer in and out of the button.
  if (pressed_ && HasCapture()) {
    const bool over = IsPointerOver();
    if (over != GetPushed()) return SetPushed(over);
  }
  const uikit::Rect rect = item.rect;
  uikit::Rect textRect{rect.left + inset_ + 2, rect.top, rect.right - inset_ - 2, rect.bottom};
  dc.SetBkMode(uikit::BkMode::kTransparent);
  if (item.disabled) {
    DrawFace(dc, disabled_, rect);
    if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
    DrawLabel(dc, textRect, uikit::syscolor::kButtonHighlight);
    DrawLabel(dc, textRect.Offset(-1, -1), uikit::syscolor::kGrayText);
    return;
  }
  if (item.selected || checked_) {
    DrawFace(dc, pressedFace_, rect);
    textRect = textRect.Offset(1, 1);
    if (border_) dc.DrawEdge(rect, uikit::Edge::kSunken);
    DrawLabel(dc, textRect, textColor_);
  } else if (normal_.IsEmpty()) {
    dc.FillSolidRect(rect, uikit::syscolor::kButtonFace);
    if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
  } else {
    const uikit::Bitmap& face = tracking_ && !hover_.IsEmpty()               ? hover_
                                : item.focus && !focus_.IsEmpty() ? focus_
                                                                  : normal_;
    DrawFace(dc, face, rect);
    DrawLabel(dc, textRect, textColor_);
    if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
  }
  if (item.focus && inset_ > 0) dc.DrawFocusRect(rect.Inflate(-inset_));
}

}  // namespace ui
