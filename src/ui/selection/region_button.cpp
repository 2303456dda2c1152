/*
 * Draws and lays out a region header with its server cells in a grid below it, plus the strip
 * variant, whose cells start at the header's own top. SetExpanded, MoveBy and the virtual
 * UpdateArea keep area_ in step with the header's position and expanded state, and PlaceServers
 * assigns cells to rows and columns by index. The recommend subclass overrides layout and area to
 * use two wider columns with no header band.
 */
#include "ui/selection/region_button.h"

#include "ui/selection/selection_skin.h"

namespace ui {
namespace {

// Both arrays are indexed by GetMouseState(), so that state must stay between 0 and 2.
constexpr int kPlusIcons[] = {264, 265, 266};  // normal, hover, pressed
constexpr int kMinusIcons[] = {268, 269, 270};

}  // namespace

void RegionButton::Draw(uikit::Dc& dc) {
  // The header is drawn only when enabled and inside its clip, but DrawServers runs either way.
  if (enabled_ == 1 && IsInsideClip()) {
    const int* icons = expanded_ ? kMinusIcons : kPlusIcons;
    selection_skin::Copy(dc, icons[GetMouseState()], rect_.left + 2, rect_.top + 4);
    dc.SetBkMode(uikit::BkMode::kTransparent);
    dc.SetFont(selection_skin::HeaderFont());
    dc.SetTextColor(selection_skin::kHeaderColor);
    dc.DrawTextIn(text_, TextRect(), uikit::kTextVCenter);
  }
  DrawServers(dc);
}

// The name's band starts 20 pixels right of the header's left edge, past the icon drawn at +2. It
// is 300 wide and 19 high.
uikit::Rect RegionButton::TextRect() const { return {rect_.left + 20, rect_.top + 2, rect_.left + 320, rect_.top + 21}; }

// The union covers the text band, which reaches past a narrow header; a header from 409 to 521
// draws text up to 729.
uikit::Rect RegionButton::DrawnArea() const { return rect_.Union(TextRect()).Union(area_); }

void RegionButton::DrawServers(uikit::Dc& dc) {
  if (!expanded_) return;
  for (const auto& server : servers_) server->Draw(dc);
}

int RegionButton::ServerRows(int columns) const {
  // Rounds up, so 7 cells in 3 columns take 3 rows.
  return static_cast<int>((servers_.size() + columns - 1) / columns);
}

void RegionButton::UpdateArea() {
  const bool showsServers = expanded_ && !servers_.empty();
  const int rows = showsServers ? ServerRows(kColumns) : 0;
  // When collapsed or empty, the area keeps the header's width; when expanded with cells, it is 3
  // * 106 = 318 wide. Its height is the header plus the rows, so 7 cells give 23 + 3 * 25 = 98.
  area_ = {rect_.left, rect_.top, showsServers ? rect_.left + kColumns * kServerWidth : rect_.right,
           rect_.top + GetHeaderHeight() + rows * kServerHeight};
}

void RegionButton::LayoutServers() { PlaceServers(rect_.top + GetHeaderHeight(), kColumns, kServerWidth); }

void RegionButton::PlaceServers(int top, int columns, int width) {
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    // Cells fill left to right: with 3 columns, index 4 lands in column 1 of row 1.
    const int x = rect_.left + static_cast<int>(i % columns) * width;
    const int y = top + static_cast<int>(i / columns) * kServerHeight;
    servers_[i]->SetRect(x, y, x + width, y + kServerHeight);
  }
}

void RegionButton::SetExpanded(bool expanded) {
  expanded_ = expanded;
  // Cells are placed only when expanding; collapsing keeps their rectangles but disables them.
  if (expanded) LayoutServers();
  for (const auto& server : servers_) server->SetEnabled(expanded ? 1 : 0);
  UpdateArea();
}

void RegionButton::MoveBy(int dy) {
  SetRect(rect_.left, rect_.top + dy, rect_.right, rect_.bottom + dy);
  // The area is recomputed from the moved header rectangle.
  UpdateArea();
}

void RegionButton::SetHostAll(uikit::Dialog* host) {
  SetHost(host);
  for (const auto& server : servers_) server->SetHost(host);
}

void RegionButton::AddServerButton(std::unique_ptr<ServerButton> button) {
  // The cell takes the host set so far; SetHostAll later hands a new host to the header and to
  // each cell.
  button->SetHost(GetHost());
  servers_.push_back(std::move(button));
}

ServerButton* RegionButton::FindServerAt(int x, int y) const {
  for (const auto& server : servers_) {
    if (server->IsDrawnAt(x, y)) return server.get();
  }
  return nullptr;
}

void RecommendServerRegionButton::Draw(uikit::Dc& dc) { DrawServers(dc); }

void RecommendServerRegionButton::UpdateArea() {
  // Lays out the cells again on every area update, because the strip's cells start at the header's
  // top. Rows count toward the area only when expanded.
  LayoutServers();
  const int rows = IsExpanded() ? ServerRows(kColumns) : 0;
  SetArea({rect_.left, rect_.top, rect_.left + kColumns * kServerWidth, rect_.top + rows * kServerHeight});
}

void RecommendServerRegionButton::LayoutServers() { PlaceServers(rect_.top, kColumns, kServerWidth); }

}  // namespace ui
