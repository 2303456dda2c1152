// The look of the selection controls in the skin: header icons and names, server cells with
// their hover frames, the strip's bullets, the scroll track and arrows.
#pragma once

#include "ui/selection/selection_painter.h"
#include "uikit/dc.h"

namespace ui {

class DcSelectionPainter : public SelectionPainter {
 public:
  explicit DcSelectionPainter(uikit::Dc& dc) : dc_(dc) {}

  void DrawRegionHeader(const RegionButton& region) override;
  void DrawServer(const ServerButton& server) override;
  void DrawRecommendServer(const ServerButton& server) override;
  void DrawArrow(const ArrowButton& arrow) override;
  void DrawTrack(const Rect& rect) override;

 private:
  uikit::Dc& dc_;
};

}  // namespace ui
