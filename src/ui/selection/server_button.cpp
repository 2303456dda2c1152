#include "ui/selection/server_button.h"

#include "ui/selection/selection_painter.h"

namespace ui {

// A destroyed cell must not stay behind as the hovered or selected one.
ServerButton::~ServerButton() {
  if (marks_.hovered == this) marks_.hovered = nullptr;
  if (marks_.selected == this) marks_.selected = nullptr;
}

bool ServerButton::InClickArea(int x, int y) const {
  const Rect& rect = GetRect();
  return x >= rect.left && x <= rect.right - kInactiveRightWidth && y >= rect.top && y <= rect.bottom;
}

// The previous holder of a mark loses its look; this cell takes the mark.
void ServerButton::ClearMark(ServerButton*& mark) {
  if (mark && mark != this) {
    if (&mark == &marks_.hovered) mark->SetHot(false);
    if (&mark == &marks_.selected) mark->selected_ = false;
    mark->Redraw();
  }
  mark = this;
}

void ServerButton::OnMouseMove(int x, int y) {
  if (!InClickArea(x, y) || marks_.hovered == this) return;
  ClearMark(marks_.hovered);
  SetHot(true);
  Redraw();
}

void ServerButton::OnLButtonDown(int x, int y) {
  if (!InClickArea(x, y)) return;
  if (marks_.selected != this) {
    ClearMark(marks_.selected);
    selected_ = true;
    Redraw();
  }
  SelectionButton::OnLButtonDown(x, y);
}

void ServerButton::OnLButtonDblClk(int x, int y) {
  if (InClickArea(x, y)) SelectionButton::OnLButtonDblClk(x, y);
}

void ServerButton::SetSelected(bool selected) {
  if (!selected) {
    SetHot(false);
    selected_ = false;
    Redraw();
    if (marks_.hovered == this) marks_.hovered = nullptr;
    if (marks_.selected == this) marks_.selected = nullptr;
    return;
  }
  if (marks_.hovered == this) return;
  ClearMark(marks_.hovered);
  SetHot(true);
  selected_ = true;
  Redraw();
  marks_.selected = this;
}

void ServerButton::Draw(SelectionPainter& painter) {
  if (IsEnabled() && IsInsideClip()) painter.DrawServer(*this);
}

void RecommendServerServerButton::Draw(SelectionPainter& painter) {
  if (IsEnabled() && IsInsideClip()) painter.DrawRecommendServer(*this);
}

}  // namespace ui
