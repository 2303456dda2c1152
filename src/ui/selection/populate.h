// Builds the two selection controls from the server directory, in the main window's layout,
// and marks the remembered server.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "serverdir/region_manager.h"
#include "ui/selection/region_control.h"

namespace ui {

// The controls' rectangles in the main window.
inline constexpr uikit::Rect kRegionListRect{400, 228, 750, 491};
inline constexpr uikit::Rect kRecommendStripRect{405, 173, 721, 225};

// What the owner does when a header or a cell is clicked.
struct SelectionHandlers {
  std::function<void(RegionButton&)> regionClicked;          // a click or double click on a header
  std::function<void(ServerButton&)> serverClicked;          // the cell becomes the current server
  std::function<void(ServerButton&)> serverDoubleClicked;    // enter the game with that server
};

struct ServerPair {
  std::u16string region;  // empty: the recommended list
  std::u16string server;
  friend bool operator==(const ServerPair&, const ServerPair&) = default;
};

// Every region expanded, one header under the other; the cells of the remembered pair are
// marked selected and scrolled into view. Returns the remembered pair when a cell of it was
// found.
std::optional<ServerPair> PopulateRegionList(RegionControl& list, const serverdir::RegionManager& regions,
                                             const SelectionHandlers& handlers, ServerMarks& marks,
                                             const ServerPair& remembered);
std::optional<ServerPair> PopulateRecommendStrip(RecommendServerRegionControl& strip,
                                                 const serverdir::RegionManager& regions,
                                                 const SelectionHandlers& handlers, ServerMarks& marks,
                                                 const ServerPair& remembered);

// The server the player sees selected (the cell drawn in the selected colour), whichever
// header was opened since; nullopt when none is.
std::optional<ServerPair> SelectedServer(const ServerMarks& marks);

// A header's click: collapses an expanded region; expands a collapsed one and returns true.
// The list is laid out again and redrawn.
bool ToggleRegion(RegionButton& region, RegionControl& list);

}  // namespace ui
