/*
 * Fills the region list and the recommended strip with header and cell buttons built from the
 * server directory, wires each to the owner's handlers, and marks cells matching the remembered
 * region and server pair as selected. The list stacks one expanded header per region at a fixed
 * pitch; the strip gets a single pseudo-region from GetRecommendRegion. Both finish by setting the
 * control's rectangle, laying it out and invalidating it. SelectedServer reads the chosen cell
 * back through the shared ServerMarks, and ToggleRegion flips a header open or closed.
 */
#include "ui/selection/populate.h"

#include <memory>
#include <utility>

namespace ui {
namespace {

constexpr int kRegionLeft = 409;
constexpr int kRegionRight = 521;
constexpr int kHeaderHeight = 23;
// The strip's header rectangle has zero height, since its top equals its bottom.
constexpr uikit::Rect kStripHeaderRect{420, 175, 532, 175};

// Wraps a handler typed for a concrete button into the VirtualButton callback, casting the firing
// button back to Button; an empty handler makes the click do nothing. The cast requires that the
// button the wrapper is installed on really is a Button.
template <typename Callback, typename Button>
VirtualButton::Callback As(const Callback& callback) {
  return [callback](VirtualButton* button) {
    if (callback) callback(static_cast<Button&>(*button));
  };
}

void SetRegionCallbacks(RegionButton& button, const SelectionHandlers& handlers) {
  // A click and a double click on a header both go to regionClicked.
  button.SetOnLButtonDown(As<decltype(handlers.regionClicked), RegionButton>(handlers.regionClicked));
  button.SetOnLButtonDblClk(As<decltype(handlers.regionClicked), RegionButton>(handlers.regionClicked));
}

// Adds the region's cells to its header; true when the remembered pair is among them.
template <typename Cell>
bool AddServers(RegionButton& header, const serverdir::RegionState& region, const SelectionHandlers& handlers,
                ServerMarks& marks, const uikit::Rect& clip, const ServerPair& remembered) {
  bool found = false;
  for (const serverdir::ServerState& server : region.servers) {
    // Every cell is built with the same ServerMarks object that SelectedServer later reads.
    auto cell = std::make_unique<Cell>(marks);
    cell->SetServerName(server.name);
    cell->SetRegionName(region.name);
    cell->SetOnLButtonDown(As<decltype(handlers.serverClicked), ServerButton>(handlers.serverClicked));
    cell->SetOnLButtonDblClk(As<decltype(handlers.serverDoubleClicked), ServerButton>(handlers.serverDoubleClicked));
    cell->SetEnabled(1);
    // The cells are clipped to the rectangle passed in: the list's own rectangle for list cells,
    // the strip's rectangle for strip cells.
    cell->SetClipRect(clip.left, clip.top, clip.right, clip.bottom);
    // Both the region name and the server name must match. If several cells match, each one is
    // marked, and found stays true.
    if (remembered == ServerPair{region.name, server.name}) {
      cell->SetSelected(true);
      found = true;
    }
    header.AddServerButton(std::move(cell));
  }
  return found;
}

template <typename Header>
std::unique_ptr<Header> MakeHeader(const serverdir::RegionState& region, const uikit::Rect& rect, const uikit::Rect& clip,
                                   const SelectionHandlers& handlers) {
  auto header = std::make_unique<Header>();
  header->SetEnabled(1);
  header->SetRect(rect.left, rect.top, rect.right, rect.bottom);
  header->SetText(region.name);
  SetRegionCallbacks(*header, handlers);
  header->SetClipRect(clip.left, clip.top, clip.right, clip.bottom);
  return header;
}

void Finish(RegionControl& control, const uikit::Rect& rect) {
  control.SetRect(rect);
  control.Relayout();
  control.Invalidate(true);
}

}  // namespace

std::optional<ServerPair> PopulateRegionList(RegionControl& list, const serverdir::RegionManager& regions,
                                             const SelectionHandlers& handlers, ServerMarks& marks,
                                             const ServerPair& remembered) {
  bool found = false;
  for (int i = 0; i < regions.GetRegionCount(); ++i) {
    const serverdir::RegionState region = regions.GetRegion(i);
    // Headers stack from one pixel below the list's top at the header height; the third region (i
    // = 2) starts at 228 + 1 + 46 = 275.
    const int top = kRegionListRect.top + 1 + kHeaderHeight * i;
    auto header = MakeHeader<RegionButton>(region, {kRegionLeft, top, kRegionRight, top + kHeaderHeight},
                                           kRegionListRect, handlers);
    header->SetExpanded(true);
    // found accumulates with |=, so a match in any region counts.
    found |= AddServers<ServerButton>(*header, region, handlers, marks, kRegionListRect, remembered);
    list.AddRegionButton(std::move(header));
  }
  Finish(list, kRegionListRect);
  // Without a match nothing is scrolled, and the caller gets nullopt.
  if (!found) return std::nullopt;
  // The remembered server is shown where the list opens, even far down a long list.
  for (const auto& region : list.Regions()) {
    for (const auto& cell : region->Servers()) {
      // The scan runs after Finish, once the list has been laid out, and it passes every selected
      // cell to ScrollIntoView in turn.
      if (cell->IsSelected()) list.ScrollIntoView(*cell);
    }
  }
  return remembered;
}

std::optional<ServerPair> PopulateRecommendStrip(RecommendServerRegionControl& strip,
                                                 const serverdir::RegionManager& regions,
                                                 const SelectionHandlers& handlers, ServerMarks& marks,
                                                 const ServerPair& remembered) {
  const serverdir::RegionState region = regions.GetRecommendRegion();
  // The header is clipped to the region list's rectangle, while its cells are clipped to the
  // strip's rectangle.
  auto header = MakeHeader<RecommendServerRegionButton>(region, kStripHeaderRect, kRegionListRect, handlers);
  header->SetExpanded(true);
  const bool found =
      AddServers<RecommendServerServerButton>(*header, region, handlers, marks, kRecommendStripRect, remembered);
  strip.AddRegionButton(std::move(header));
  Finish(strip, kRecommendStripRect);
  return found ? std::optional(remembered) : std::nullopt;
}

std::optional<ServerPair> SelectedServer(const ServerMarks& marks) {
  // Returns nullopt when the marks record no selected cell.
  if (!marks.selected) return std::nullopt;
  return ServerPair{marks.selected->GetRegionName(), marks.selected->GetServerName()};
}

bool ToggleRegion(RegionButton& region, RegionControl& list) {
  const bool expand = !region.IsExpanded();
  region.SetExpanded(expand);
  // Relayout follows because SetExpanded has recomputed this region's area through UpdateArea,
  // changing its height.
  list.Relayout();
  list.Invalidate();
  return expand;
}

}  // namespace ui
