// The region list: a scrollable stack of region headers with their server cells and two scroll
// arrows beside a track; and the recommended strip, the same control without scrolling, track
// or arrows. Both receive the main window's mouse messages in its client coordinates and draw
// into its device context.
#pragma once

#include <memory>
#include <vector>

#include "ui/selection/region_button.h"
#include "ui/skin/virtual_button.h"
#include "uikit/geometry.h"

namespace uikit {
class Dialog;
}

namespace ui {

// The mouse messages the controls take, with the values of the system's messages.
enum class MouseMessage { kMove = 0x0200, kLButtonDown = 0x0201, kLButtonDblClk = 0x0203 };

class RegionControl {
 public:
  static constexpr int kScrollStep = 20;

  // host: the window the control draws in and redraws; none for state changes only.
  explicit RegionControl(uikit::Dialog* host = nullptr);
  virtual ~RegionControl() = default;
  RegionControl(const RegionControl&) = delete;
  RegionControl& operator=(const RegionControl&) = delete;

  // Moves one step while the stack reaches beyond the top / bottom; nothing otherwise.
  virtual void ScrollUp();
  virtual void ScrollDown();
  virtual void Draw(uikit::Dc& dc);

  // Places the arrows at the right edge of the rectangle.
  void SetRect(const uikit::Rect& rect);
  const uikit::Rect& GetRect() const { return rect_; }
  void AddRegionButton(std::unique_ptr<RegionButton> button);
  // Stacks the headers, each directly under the previous one's last row of cells.
  void Relayout();
  // True when an arrow, a header or a cell was under the point.
  bool OnMouse(MouseMessage message, int x, int y);
  // Repaints the control's rectangle (or the whole window) with the window's next drawing.
  void Invalidate(bool wholeWindow = false) const;

  const std::vector<std::unique_ptr<RegionButton>>& Regions() const { return regions_; }
  FourStateButton& UpArrow() { return up_; }
  FourStateButton& DownArrow() { return down_; }

 protected:
  void DrawRegions(uikit::Dc& dc);

 private:
  void MoveAll(int dy);
  void DrawTrack(uikit::Dc& dc) const;

  uikit::Rect rect_;
  std::vector<std::unique_ptr<RegionButton>> regions_;
  FourStateButton up_;
  FourStateButton down_;
  uikit::Dialog* host_;
};

class RecommendServerRegionControl : public RegionControl {
 public:
  using RegionControl::RegionControl;
  void ScrollUp() override {}
  void ScrollDown() override {}
  void Draw(uikit::Dc& dc) override { DrawRegions(dc); }
};

}  // namespace ui
