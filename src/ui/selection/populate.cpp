#include "ui/selection/populate.h"

#include <memory>
#include <utility>

namespace ui {
namespace {

constexpr int kRegionLeft = 409;
constexpr int kRegionRight = 521;
constexpr int kHeaderHeight = 23;
constexpr Rect kStripHeaderRect{420, 175, 532, 175};

template <typename Callback, typename Button>
SelectionButton::Callback As(const Callback& callback) {
  return [callback](SelectionButton& button) {
    if (callback) callback(static_cast<Button&>(button));
  };
}

void SetRegionCallbacks(RegionButton& button, const SelectionHandlers& handlers) {
  button.SetOnLButtonDown(As<decltype(handlers.regionClicked), RegionButton>(handlers.regionClicked));
  button.SetOnLButtonDblClk(As<decltype(handlers.regionClicked), RegionButton>(handlers.regionClicked));
}

// Adds the region's cells to its header; true when the remembered pair is among them.
template <typename Cell>
bool AddServers(RegionButton& header, const serverdir::RegionState& region, const SelectionHandlers& handlers,
                ServerMarks& marks, const Rect& clip, const ServerPair& remembered) {
  bool found = false;
  for (const serverdir::ServerState& server : region.servers) {
    auto cell = std::make_unique<Cell>(marks);
    cell->SetServerName(server.name);
    cell->SetRegionName(region.name);
    cell->SetOnLButtonDown(As<decltype(handlers.serverClicked), ServerButton>(handlers.serverClicked));
    cell->SetOnLButtonDblClk(As<decltype(handlers.serverDoubleClicked), ServerButton>(handlers.serverDoubleClicked));
    cell->SetEnabled(true);
    cell->SetClipRect(clip);
    if (remembered == ServerPair{region.name, server.name}) {
      cell->SetSelected(true);
      found = true;
    }
    header.AddServerButton(std::move(cell));
  }
  return found;
}

template <typename Header>
std::unique_ptr<Header> MakeHeader(const serverdir::RegionState& region, const Rect& rect, const Rect& clip,
                                   const SelectionHandlers& handlers) {
  auto header = std::make_unique<Header>();
  header->SetEnabled(true);
  header->SetRect(rect);
  header->SetText(region.name);
  SetRegionCallbacks(*header, handlers);
  header->SetClipRect(clip);
  return header;
}

void Finish(RegionControl& control, const Rect& rect) {
  control.SetRect(rect);
  control.Relayout();
  if (control.Sink()) control.Sink()->InvalidateRect({0, 0, 1 << 16, 1 << 16});
}

}  // namespace

std::optional<ServerPair> PopulateRegionList(RegionControl& list, const serverdir::RegionManager& regions,
                                             const SelectionHandlers& handlers, ServerMarks& marks,
                                             const ServerPair& remembered) {
  bool found = false;
  for (int i = 0; i < regions.GetRegionCount(); ++i) {
    const serverdir::RegionState region = regions.GetRegion(i);
    const int top = kRegionListRect.top + 1 + kHeaderHeight * i;
    auto header = MakeHeader<RegionButton>(region, {kRegionLeft, top, kRegionRight, top + kHeaderHeight},
                                           kRegionListRect, handlers);
    header->SetExpanded(true);
    found |= AddServers<ServerButton>(*header, region, handlers, marks, kRegionListRect, remembered);
    list.AddRegionButton(std::move(header));
  }
  Finish(list, kRegionListRect);
  return found ? std::optional(remembered) : std::nullopt;
}

std::optional<ServerPair> PopulateRecommendStrip(RecommendServerRegionControl& strip,
                                                 const serverdir::RegionManager& regions,
                                                 const SelectionHandlers& handlers, ServerMarks& marks,
                                                 const ServerPair& remembered) {
  const serverdir::RegionState region = regions.GetRecommendRegion();
  auto header = MakeHeader<RecommendServerRegionButton>(region, kStripHeaderRect, kRegionListRect, handlers);
  header->SetExpanded(true);
  const bool found =
      AddServers<RecommendServerServerButton>(*header, region, handlers, marks, kRecommendStripRect, remembered);
  strip.AddRegionButton(std::move(header));
  Finish(strip, kRecommendStripRect);
  return found ? std::optional(remembered) : std::nullopt;
}

bool ToggleRegion(RegionButton& region, RegionControl& list) {
  const bool expand = !region.IsExpanded();
  region.SetExpanded(expand);
  list.Relayout();
  if (list.Sink()) list.Sink()->InvalidateRect(list.GetRect());
  return expand;
}

}  // namespace ui
