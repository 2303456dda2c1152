// The region list: a scrollable stack of region headers with their server cells and two scroll
// arrows beside a track; and the recommended strip, the same control without scrolling, track
// or arrows. Both receive the main window's mouse messages in its client coordinates and draw
// into its device context.
#pragma once

#include <initializer_list>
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
  static constexpr int kWheelSteps = 2;

  // host: the window the control draws in and redraws; none for state changes only.
  explicit RegionControl(uikit::Dialog* host = nullptr);
  virtual ~RegionControl() = default;
  RegionControl(const RegionControl&) = delete;
  RegionControl& operator=(const RegionControl&) = delete;

  // Moves one step while the stack reaches beyond the top / bottom; nothing otherwise.
  virtual void ScrollUp();
  virtual void ScrollDown();
  virtual void Draw(uikit::Dc& dc);

  // The wheel over the control scrolls it, `kWheelSteps` steps a notch; true when over it.
  bool OnMouseWheel(int notches, int x, int y);
  // Scrolls down until the button stands wholly above the control's bottom, as far as the list
  // goes.
  void ScrollIntoView(const VirtualButton& button);
  // The thumb on the track between the arrows: its length is the visible part of the stack,
  // its place how far the stack is scrolled. Empty when the whole stack is visible.
  uikit::Rect ThumbRect() const;

  // Places the arrows at the right edge of the rectangle.
  void SetRect(const uikit::Rect& rect);
  const uikit::Rect& GetRect() const { return rect_; }
  void AddRegionButton(std::unique_ptr<RegionButton> button);
  // Stacks the headers, each directly under the previous one's last row of cells.
  void Relayout();
  // At most one drawn arrow, header or cell takes the message; every other header and arrow
  // is told that the mouse has left it. True when one took it.
  bool OnMouse(MouseMessage message, int x, int y);
  // The mouse is over another control: nothing of this one is under it.
  void OnMouseAway();
  // A drawn arrow, header or cell of this control lies under the point.
  bool HasButtonAt(int x, int y) { return ButtonAt(x, y) != nullptr; }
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
  // The first header's top and the last area's bottom; empty without regions.
  uikit::Rect StackExtent() const;
  VirtualButton* ButtonAt(int x, int y);
  void LeaveAllBut(const VirtualButton* keep);

  uikit::Rect rect_;
  std::vector<std::unique_ptr<RegionButton>> regions_;
  FourStateButton up_;
  FourStateButton down_;
  uikit::Dialog* host_;
};

// The window's routing: the message goes to the first control, in the order they are drawn
// from the top down, with a drawn button under the point, and to no other; the others learn
// that the mouse is not over them. True when a control took it.
bool RouteMouse(std::initializer_list<RegionControl*> topFirst, MouseMessage message, int x, int y);

class RecommendServerRegionControl : public RegionControl {
 public:
  using RegionControl::RegionControl;
  void ScrollUp() override {}
  void ScrollDown() override {}
  void Draw(uikit::Dc& dc) override { DrawRegions(dc); }
};

}  // namespace ui
