// How the selection controls are drawn: the controls decide what is visible, the painter how
// each piece looks (the window's painter draws the skin's bitmaps and fonts; tests record).
#pragma once

#include "ui/selection/selection_button.h"

namespace ui {

class RegionButton;
class ServerButton;

class SelectionPainter {
 public:
  virtual ~SelectionPainter() = default;
  virtual void DrawRegionHeader(const RegionButton& region) = 0;
  virtual void DrawServer(const ServerButton& server) = 0;
  virtual void DrawRecommendServer(const ServerButton& server) = 0;
  virtual void DrawArrow(const ArrowButton& arrow) = 0;
  // The scroll track of the region list.
  virtual void DrawTrack(const Rect& rect) = 0;
};

}  // namespace ui
