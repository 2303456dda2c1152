#include "ui/selection/region_button.h"

#include "ui/selection/selection_painter.h"

namespace ui {

void RegionButton::ChangeMouseState(MouseState state) {
  if (!IsEnabled() || mouseState_ == state) return;
  mouseState_ = state;
  Redraw();
}

void RegionButton::OnMouseMove(int x, int y) {
  ChangeMouseState(kHover);
  SelectionButton::OnMouseMove(x, y);
}

void RegionButton::OnLButtonDown(int x, int y) {
  ChangeMouseState(kPressed);
  SelectionButton::OnLButtonDown(x, y);
}

void RegionButton::OnMouseLeave() {
  ChangeMouseState(kNormal);
  SelectionButton::OnMouseLeave();
}

void RegionButton::Draw(SelectionPainter& painter) {
  if (IsEnabled() && IsInsideClip()) painter.DrawRegionHeader(*this);
  DrawServers(painter);
}

void RegionButton::DrawServers(SelectionPainter& painter) {
  if (!expanded_) return;
  for (const auto& server : servers_) server->Draw(painter);
}

int RegionButton::ServerRows(int columns) const {
  return static_cast<int>((servers_.size() + columns - 1) / columns);
}

void RegionButton::UpdateArea() {
  const Rect& rect = GetRect();
  const bool showsServers = expanded_ && !servers_.empty();
  const int rows = showsServers ? ServerRows(kColumns) : 0;
  area_ = {rect.left, rect.top, showsServers ? rect.left + kColumns * kServerWidth : rect.right,
           rect.top + GetHeaderHeight() + rows * kServerHeight};
}

void RegionButton::LayoutServers() { PlaceServers(GetRect().top + GetHeaderHeight(), kColumns, kServerWidth); }

void RegionButton::PlaceServers(int top, int columns, int width) {
  const int left = GetRect().left;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    const int x = left + static_cast<int>(i % columns) * width;
    const int y = top + static_cast<int>(i / columns) * kServerHeight;
    servers_[i]->SetRect({x, y, x + width, y + kServerHeight});
  }
}

void RegionButton::SetExpanded(bool expanded) {
  expanded_ = expanded;
  if (expanded) LayoutServers();
  for (const auto& server : servers_) server->SetEnabled(expanded);
  UpdateArea();
}

void RegionButton::MoveBy(int dy) {
  SetRect(GetRect().Offset(0, dy));
  UpdateArea();
}

void RegionButton::AddServerButton(std::unique_ptr<ServerButton> button) { servers_.push_back(std::move(button)); }

ServerButton* RegionButton::FindServerAt(int x, int y) const {
  for (const auto& server : servers_) {
    if (server->HitTest(x, y)) return server.get();
  }
  return nullptr;
}

void RecommendServerRegionButton::Draw(SelectionPainter& painter) { DrawServers(painter); }

// The strip places its cells whenever its area is asked for.
void RecommendServerRegionButton::UpdateArea() {
  LayoutServers();
  const Rect& rect = GetRect();
  const int rows = IsExpanded() ? ServerRows(kColumns) : 0;
  SetArea({rect.left, rect.top, rect.left + kColumns * kServerWidth, rect.top + rows * kServerHeight});
}

void RecommendServerRegionButton::LayoutServers() { PlaceServers(GetRect().top, kColumns, kServerWidth); }

}  // namespace ui
