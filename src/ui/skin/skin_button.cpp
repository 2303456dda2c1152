/*
 * Paints a push button from skin bitmaps and passes its mouse, key and focus events to a
 * SkinButtonState, which answers each with a Reaction that React applies: a check change first,
 * then the base button's handling. SetBitmaps loads faces by resource number and SetFaces stores
 * them, shapes the window from a mask and repaints. Checking a button queues an uncheck message to
 * the other members of its group, and that message clears their check. DrawItem asks
 * ChooseSkinLook which look the current state calls for and paints the face, caption, edge and
 * focus rectangle for it.
 */
#include "ui/skin/skin_button.h"

#include <algorithm>

#include "ui/skin/skin_drawing.h"
#include "uikit/dialog.h"

namespace ui {

CSkinButton::CSkinButton() : textColor_(uikit::syscolor::kButtonText) {}

void CSkinButton::PreSubclassWindow() {
  state_.SetStyle(GetStyle());
}

void CSkinButton::SetBitmaps(int normal, int pressed, int hover, int disabled, int focus, int mask, short drawMode,
                             int border, short inset) {
  // A zero resource number gives an empty bitmap, which later draws as a plain button-face fill
  // or, for the disabled face, falls back to the normal one.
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
  // A drawMode outside 0 to 2 is pinned to the nearest end, so 5 becomes 2; a negative inset
  // becomes 0.
  drawMode_ = std::clamp<short>(drawMode, 0, 2);
  border_ = border;
  inset_ = std::max<short>(inset, 0);
  // With a mask, the window takes the region built from it with white as the key colour, and in
  // the natural draw mode also takes the mask's size.
  if (!mask_.IsEmpty()) {
    region_ = BuildRegionFromBitmap(mask_, uikit::Rgb(255, 255, 255));
    SetWindowRegion(region_);
    if (drawMode_ == kDrawNatural) SetWindowSize(mask_.Width(), mask_.Height());
  }
  Invalidate();
}

void CSkinButton::SetCheck(bool checked) {
  // An uncheck message is queued to each control the parent lists in this button's group only when
  // state_.SetCheck reports true and there is a parent; the repaint happens either way.
  if (state_.SetCheck(checked) && GetParent())
    for (uikit::Control* other : GetParent()->GetGroupMembers(this)) other->QueueMessage(kGroupUncheckMessage);
  Invalidate();
}

std::intptr_t CSkinButton::OnMessage(unsigned message, std::intptr_t, std::intptr_t) {
  // Any other message is ignored and every message returns 0; a repaint follows only when Uncheck
  // reports a change.
  if (message == kGroupUncheckMessage && state_.Uncheck()) Invalidate();
  return 0;
}

void CSkinButton::React(const SkinButtonState::Reaction& reaction) {
  // The check is applied before the base reaction, so the group is told before the base button
  // acts.
  if (reaction.check) SetCheck(*reaction.check);
  uikit::Button::React(reaction);
}

void CSkinButton::OnLButtonDown(int x, int y) { React(state_.Press(ButtonState(), x, y)); }

void CSkinButton::OnLButtonUp(int x, int y) { React(state_.Release(ButtonState(), x, y)); }

void CSkinButton::OnMouseMove(int x, int y) {
  // The window beneath sees the move too, in its own coordinates.
  if (GetParent()) {
    const uikit::Rect at = GetWindowRect();
    GetParent()->PostMouseMove(at.left + x, at.top + y);
  }
  React(state_.Move(ButtonState(), x, y));
}

void CSkinButton::OnMouseLeave() { React(state_.Leave(ButtonState())); }

void CSkinButton::OnKeyDown(unsigned key) { React(state_.KeyDown(ButtonState(), key)); }

void CSkinButton::OnKillFocus() { React(state_.LoseFocus(ButtonState())); }

void CSkinButton::DrawFace(uikit::Dc& dc, const uikit::Bitmap& face, const uikit::Rect& rect) {
  // A face with no bitmap is filled with the button-face colour instead.
  if (face.IsEmpty()) dc.FillSolidRect(rect, uikit::syscolor::kButtonFace);
  else DrawSkinBitmap(dc, face, rect, drawMode_, mask_);
}

void CSkinButton::DrawLabel(uikit::Dc& dc, const uikit::Rect& rect, uikit::Color color) {
  dc.SetTextColor(color);
  dc.DrawTextIn(GetCaption(), rect, uikit::kTextCenter | uikit::kTextVCenter | uikit::kTextSingleLine);
}

void CSkinButton::DrawItem(uikit::Dc& dc, const uikit::DrawItemState& item) {
  // While pressed, the pushed look follows the pointer in and out of the button.
  if (const SkinButtonState::Reaction follow = state_.FollowPointer(ButtonState()); follow.repaint) return React(follow);
  const uikit::Rect rect = item.rect;
  // The caption is kept inset_ + 2 pixels from each side: an inset of 3 on a button from 0 to 100
  // leaves 5 to 95.
  uikit::Rect textRect{rect.left + inset_ + 2, rect.top, rect.right - inset_ - 2, rect.bottom};
  dc.SetBkMode(uikit::BkMode::kTransparent);
  const SkinLook look = ChooseSkinLook({item.disabled, item.selected, state_.IsChecked(), state_.IsTracking(),
                                        item.focus, !normal_.IsEmpty(), !hover_.IsEmpty(), !focus_.IsEmpty()});
  switch (look) {
    case SkinLook::kDisabled:
      DrawFace(dc, disabled_, rect);
      if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
      // The caption is drawn twice, in the highlight colour and then in gray one pixel up and
      // left; the return skips the focus rectangle.
      DrawLabel(dc, textRect, uikit::syscolor::kButtonHighlight);
      DrawLabel(dc, textRect.Offset(-1, -1), uikit::syscolor::kGrayText);
      return;
    case SkinLook::kPressed:
      DrawFace(dc, pressedFace_, rect);
      // The caption moves one pixel right and down, together with the sunken edge.
      textRect = textRect.Offset(1, 1);
      if (border_) dc.DrawEdge(rect, uikit::Edge::kSunken);
      DrawLabel(dc, textRect, textColor_);
      break;
    // The blank look draws no caption.
    case SkinLook::kBlank:
      dc.FillSolidRect(rect, uikit::syscolor::kButtonFace);
      if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
      break;
    case SkinLook::kHover:
    case SkinLook::kFocus:
    case SkinLook::kNormal:
      DrawFace(dc, look == SkinLook::kHover ? hover_ : look == SkinLook::kFocus ? focus_ : normal_, rect);
      DrawLabel(dc, textRect, textColor_);
      if (border_) dc.DrawEdge(rect, uikit::Edge::kRaised);
      break;
  }
  // The focus rectangle sits inset_ pixels inside the button and is drawn only with a positive
  // inset.
  if (item.focus && inset_ > 0) dc.DrawFocusRect(rect.Inflate(-inset_));
}

}  // namespace ui
