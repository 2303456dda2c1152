// The region list: a scrollable stack of region headers with their server cells and two scroll
// arrows beside a track; and the recommended strip, the same control without scrolling, track
// or arrows. Both receive the main window's mouse messages in its client coordinates.
#pragma once

#include <memory>
#include <vector>

#include "ui/selection/region_button.h"
#include "ui/selection/selection_button.h"

namespace ui {

class RegionControl {
 public:
  static constexpr int kScrollStep = 20;
  // The track, from the control's top-left corner.
  static constexpr Rect kTrackOffsets{310, 18, 328, 316};

  explicit RegionControl(IRedrawSink* sink = nullptr);
  virtual ~RegionControl() = default;
  RegionControl(const RegionControl&) = delete;
  RegionControl& operator=(const RegionControl&) = delete;

  // Moves one step while the stack reaches beyond the top / bottom; nothing otherwise.
  virtual void ScrollUp();
  virtual void ScrollDown();
  virtual void Draw(SelectionPainter& painter);

  // Places the arrows at the right edge of the rectangle.
  void SetRect(const Rect& rect);
  const Rect& GetRect() const { return rect_; }
  void AddRegionButton(std::unique_ptr<RegionButton> button);
  // Stacks the headers, each directly under the previous one's last row of cells.
  void Relayout();
  void OnMouse(MouseMessage message, int x, int y);

  const std::vector<std::unique_ptr<RegionButton>>& Regions() const { return regions_; }
  ArrowButton& UpArrow() { return up_; }
  ArrowButton& DownArrow() { return down_; }
  IRedrawSink* Sink() const { return sink_; }

 protected:
  void DrawRegions(SelectionPainter& painter);

 private:
  void MoveAll(int dy);

  Rect rect_;
  std::vector<std::unique_ptr<RegionButton>> regions_;
  ArrowButton up_;
  ArrowButton down_;
  IRedrawSink* sink_;
};

class RecommendServerRegionControl : public RegionControl {
 public:
  using RegionControl::RegionControl;
  void ScrollUp() override {}
  void ScrollDown() override {}
  void Draw(SelectionPainter& painter) override { DrawRegions(painter); }
};

// Sends a mouse message to a button by its kind of message.
void Dispatch(SelectionButton& button, MouseMessage message, int x, int y);

}  // namespace ui
