#include "ui/selection/server_button.h"

#include "ui/selection/selection_skin.h"
#include "uikit/dialog.h"

namespace ui {
namespace {

constexpr int kServerFrame = 272;     // 88 × 20
constexpr int kRecommendFrame = 287;  // 149 × 20
constexpr int kBullet = 273;          // 13 × 13
constexpr int kFrameWidth = 149;
constexpr int kBulletGap = 18;        // the bullet with the gap after it
constexpr int kServerFrameWidth = 88;
// A name fits inside the hover frame with a little room on either side, so a long one is cut
// with an ellipsis instead of running over its neighbours.
constexpr int kNameWidth = kServerFrameWidth - 4;

}  // namespace

// A destroyed cell must not stay behind as the hovered or selected one.
ServerButton::~ServerButton() {
  if (marks_.hovered == this) marks_.hovered = nullptr;
  if (marks_.selected == this) marks_.selected = nullptr;
}

bool ServerButton::InClickArea(int x, int y) const {
  return x >= rect_.left && x <= rect_.right - kInactiveRightWidth && y >= rect_.top && y <= rect_.bottom;
}

void ServerButton::Invalidate() const {
  if (GetHost() && GetHost()->IsWindow()) GetHost()->InvalidateRect(rect_, true);
}

// The previous holder of the mark loses its look; this cell takes the mark.
void ServerButton::TakeMark(ServerButton*& mark) {
  if (mark && mark != this) {
    if (&mark == &marks_.hovered) mark->SetHot(0);
    if (&mark == &marks_.selected) mark->selected_ = false;
    mark->Invalidate();
  }
  mark = this;
}

void ServerButton::OnMouseMove(int x, int y) {
  if (!InClickArea(x, y) || marks_.hovered == this) return;
  TakeMark(marks_.hovered);
  SetHot(1);
  Redraw();
}

void ServerButton::OnLButtonDown(int x, int y) {
  if (!InClickArea(x, y)) return;
  if (marks_.selected != this) {
    TakeMark(marks_.selected);
    selected_ = true;
    Redraw();
  }
  VirtualButton::OnLButtonDown(x, y);
}

void ServerButton::OnLButtonDblClk(int x, int y) {
  if (InClickArea(x, y)) VirtualButton::OnLButtonDblClk(x, y);
}

void ServerButton::SetSelected(bool selected) {
  if (!selected) {
    SetHot(0);
    selected_ = false;
    Redraw();
    if (marks_.hovered == this) marks_.hovered = nullptr;
    if (marks_.selected == this) marks_.selected = nullptr;
    return;
  }
  if (marks_.hovered == this) return;
  TakeMark(marks_.hovered);
  SetHot(1);
  selected_ = true;
  Redraw();
  marks_.selected = this;
}

uikit::Color ServerButton::TextColor(uikit::Color normal) const {
  return selected_ ? selection_skin::kSelectedColor : normal;
}

void ServerButton::Draw(uikit::Dc& dc) {
  if (enabled_ != 1 || !IsInsideClip()) return;
  if (hot_) selection_skin::Copy(dc, kServerFrame, rect_.left, rect_.top + 1);
  dc.SetBkMode(uikit::BkMode::kTransparent);
  dc.SetFont(selection_skin::ServerFont());
  dc.SetTextColor(TextColor(selection_skin::kServerColor));
  dc.DrawTextIn(selection_skin::FitText(dc, GetServerName(), kNameWidth),
              {rect_.left, rect_.top + 5, rect_.left + kServerFrameWidth, rect_.top + 25},
              uikit::kTextCenter | uikit::kTextVCenter);
}

// The bullet, its gap and the name are centred together in the 149-pixel frame; a name too
// wide for it pushes the bullet left of the frame.
void RecommendServerServerButton::Draw(uikit::Dc& dc) {
  if (enabled_ != 1 || !IsInsideClip()) return;
  if (hot_) selection_skin::Copy(dc, kRecommendFrame, rect_.left, rect_.top + 1);
  dc.SetBkMode(uikit::BkMode::kTransparent);
  dc.SetFont(selection_skin::ServerFont());
  dc.SetTextColor(TextColor(selection_skin::kRecommendColor));
  const std::u16string name = selection_skin::FitText(dc, GetServerName(), kFrameWidth - kBulletGap);
  const int width = dc.GetTextExtent(name).cx;
  const int offset = static_cast<int>((kFrameWidth - width - kBulletGap) * 0.5);
  dc.DrawTextIn(name, {rect_.left + offset + kBulletGap, rect_.top + 5, rect_.right - offset, rect_.top + 25},
              uikit::kTextVCenter);
  selection_skin::Copy(dc, kBullet, rect_.left + offset, rect_.top + 5);
}

}  // namespace ui
