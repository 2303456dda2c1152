/*
 * Keeps a vertical stack of region headers, each with its server cells, inside a fixed rectangle,
 * with an up and a down arrow and a thumb track at its right edge. Scrolling moves every header by
 * a fixed step, lays the stack out again from the first header down and invalidates the rectangle;
 * the arrows, the wheel and ScrollIntoView all scroll through ScrollUp and ScrollDown. A mouse
 * message goes to the one arrow, header or cell under the point, after every other arrow and
 * header is told the mouse has left it. Drawing paints the cells first, then the track and thumb,
 * then the arrows over them.
 */
#include "ui/selection/region_control.h"

#include <algorithm>

#include "ui/selection/selection_skin.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/dialog.h"

namespace ui {
namespace {

// The arrows' left edge is 310 pixels from the control's left; kArrowSize is both the arrows' side
// and the distance from the control's top to the track's top in ThumbRect.
constexpr int kArrowLeft = 310;
constexpr int kArrowSize = 18;
// The thumb stands inside the track, a little narrower than the arrows.
constexpr int kThumbLeft = 313;
constexpr int kThumbRight = 325;
// A lower bound on the thumb's length, so a very long stack still shows a thumb: a track * visible
// / whole of 13 is raised to 16.
constexpr int kMinThumb = 16;
// The track, from the control's top-left corner.
constexpr uikit::Rect kTrackOffsets{310, 18, 328, 316};

// Sends the message to the matching handler; the three cases cover every MouseMessage value.
void Dispatch(VirtualButton& button, MouseMessage message, int x, int y) {
  switch (message) {
    case MouseMessage::kMove: button.OnMouseMove(x, y); break;
    case MouseMessage::kLButtonDown: button.OnLButtonDown(x, y); break;
    case MouseMessage::kLButtonDblClk: button.OnLButtonDblClk(x, y); break;
  }
}

// Loads the four state faces, 0 to 3, from the picture table, enables the arrow and gives it the
// window to redraw in.
void SetUpArrow(FourStateButton& arrow, const skin::SkinPicture (&faces)[4], uikit::Dialog* host) {
  for (int state = 0; state < 4; ++state) arrow.LoadStateBitmap(state, faces[state].id);
  arrow.SetEnabled(1);
  arrow.SetHost(host);
}

}  // namespace

// The arrows' click callbacks capture this; copying is deleted, so they cannot end up pointing at
// a different control.
RegionControl::RegionControl(uikit::Dialog* host) : host_(host) {
  SetUpArrow(up_, skin::kUpArrows, host);
  SetUpArrow(down_, skin::kDownArrows, host);
  up_.SetOnLButtonDown([this](VirtualButton*) { ScrollUp(); });
  down_.SetOnLButtonDown([this](VirtualButton*) { ScrollDown(); });
}

// Both arrows are clipped to the whole control rectangle; the up arrow sits in its top-right
// corner and the down arrow in its bottom-right one. With a rectangle from (0, 0) to (340, 334),
// up spans x 310 to 328 and y 0 to 18, and down spans y 316 to 334.
void RegionControl::SetRect(const uikit::Rect& rect) {
  rect_ = rect;
  up_.SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
  down_.SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
  const int left = rect.left + kArrowLeft;
  up_.SetRect(left, rect.top, left + kArrowSize, rect.top + kArrowSize);
  down_.SetRect(left, rect.bottom - kArrowSize, left + kArrowSize, rect.bottom);
}

// Takes ownership and hands the host to the header and its cells; nothing is laid out here,
// Relayout places the new header.
void RegionControl::AddRegionButton(std::unique_ptr<RegionButton> button) {
  button->SetHostAll(host_);
  regions_.push_back(std::move(button));
}

// The first header keeps its rectangle, which MoveAll shifts; every later one is placed from the
// header before it, so the order in regions_ is the order on screen.
void RegionControl::Relayout() {
  if (regions_.empty()) return;
  regions_.front()->LayoutServers();
  regions_.front()->UpdateArea();
  for (std::size_t i = 1; i < regions_.size(); ++i) {
    const RegionButton& previous = *regions_[i - 1];
    const uikit::Rect& above = previous.GetArea();
    RegionButton& button = *regions_[i];
    // The new header takes the previous area's left edge and bottom, the previous header's width,
    // and a height equal to the previous header's header height.
    button.SetRect(above.left, above.bottom, above.left + previous.GetWidth(),
                   above.bottom + previous.GetHeaderHeight());
    button.UpdateArea();
    button.LayoutServers();
    // The final area is the one the next header is placed under.
    button.UpdateArea();
  }
}

void RegionControl::Invalidate(bool wholeWindow) const {
  // Without a host, or before its window exists, nothing is invalidated; the state changes still
  // take place.
  if (!host_ || !host_->IsWindow()) return;
  if (wholeWindow) {
    host_->Invalidate(true);
  } else {
    host_->InvalidateRect(rect_, true);
  }
}

// A positive dy moves the stack down (scrolling up), a negative one moves it up; the relayout and
// the repaint follow every step.
void RegionControl::MoveAll(int dy) {
  for (const auto& button : regions_) button->MoveBy(dy);
  Relayout();
  Invalidate();
}

void RegionControl::ScrollUp() {
  // Stops once the first header's area top reaches the control's top, so one last step may leave
  // it up to 19 pixels below that top.
  if (regions_.empty() || regions_.front()->GetArea().top >= rect_.top) return;
  MoveAll(kScrollStep);
}

void RegionControl::ScrollDown() {
  // Stops once the last area's bottom is at or above the control's bottom.
  if (regions_.empty() || regions_.back()->GetArea().bottom <= rect_.bottom) return;
  MoveAll(-kScrollStep);
}

bool RegionControl::OnMouseWheel(int notches, int x, int y) {
  if (!rect_.Contains(x, y)) return false;
  // Each notch makes kWheelSteps steps in its direction: notches of -3 call ScrollDown 6 times, up
  // to 120 pixels; zero notches scroll nothing but still return true.
  for (int step = 0; step < kWheelSteps * (notches < 0 ? -notches : notches); ++step) {
    if (notches > 0) {
      ScrollUp();
    } else {
      ScrollDown();
    }
  }
  return true;
}

void RegionControl::ScrollIntoView(const VirtualButton& button) {
  // Each ScrollDown moves every header 20 pixels up; the loop ends when the button's bottom is
  // inside the control or when the last area no longer reaches below it.
  while (button.GetRect().bottom > rect_.bottom && !regions_.empty() &&
         regions_.back()->GetArea().bottom > rect_.bottom) {
    ScrollDown();
  }
}

uikit::Rect RegionControl::StackExtent() const {
  if (regions_.empty()) return {};
  return {rect_.left, regions_.front()->GetRect().top, rect_.right, regions_.back()->GetArea().bottom};
}

// The stack starts one pixel below the control's top; it counts as scrolled from there.
uikit::Rect RegionControl::ThumbRect() const {
  const uikit::Rect stack = StackExtent();
  // Example: a 300-pixel control with a 598-pixel stack gives visible 299, track 264 and length
  // 264 * 299 / 598 = 132; scrolled 100 puts the top 132 * 100 / 299 = 44 pixels below the track's
  // top.
  const int visible = rect_.Height() - 1, whole = stack.Height();
  // A stack that fits, an empty one included, shows no thumb; this also keeps whole - visible
  // above zero for the division below.
  if (whole <= visible) return {};
  const int trackTop = rect_.top + kArrowSize, track = rect_.Height() - 2 * kArrowSize;
  const int length = std::max(kMinThumb, track * visible / whole);
  // The clamp keeps the thumb at the track's ends when the stack has been moved past either end.
  const int scrolled = std::clamp(rect_.top + 1 - stack.top, 0, whole - visible);
  const int top = trackTop + (track - length) * scrolled / (whole - visible);
  return {rect_.left + kThumbLeft, top, rect_.left + kThumbRight, top + length};
}

// The arrows are drawn over the cells, so they come first; headers and cells never overlap.
VirtualButton* RegionControl::ButtonAt(int x, int y) {
  for (FourStateButton* arrow : {&up_, &down_}) {
    if (arrow->IsDrawnAt(x, y)) return arrow;
  }
  // Regions are searched in stack order, each header before its own cells, and the first hit wins.
  for (const auto& region : regions_) {
    if (region->IsDrawnAt(x, y)) return region.get();
    if (ServerButton* server = region->FindServerAt(x, y)) return server;
  }
  return nullptr;
}

// Server cells are not told, so a cell's hover frame stays until another cell is hovered.
void RegionControl::LeaveAllBut(const VirtualButton* keep) {
  for (FourStateButton* arrow : {&up_, &down_}) {
    if (arrow != keep) arrow->OnMouseLeave();
  }
  for (const auto& region : regions_) {
    if (region.get() != keep) region->OnMouseLeave();
  }
}

// The looks change before the message runs its callback: a double click may run a modal
// window, and a header's click lays the list out anew.
bool RegionControl::OnMouse(MouseMessage message, int x, int y) {
  // A point over no button still makes every arrow and header leave, and the message goes nowhere.
  VirtualButton* target = ButtonAt(x, y);
  LeaveAllBut(target);
  if (target) Dispatch(*target, message, x, y);
  return target != nullptr;
}

void RegionControl::OnMouseAway() { LeaveAllBut(nullptr); }

// The first control in topFirst with a button under the point takes the message even if later ones
// also have one there; every other control gets OnMouseAway before the taker handles it.
bool RouteMouse(std::initializer_list<RegionControl*> topFirst, MouseMessage message, int x, int y) {
  RegionControl* taker = nullptr;
  for (RegionControl* control : topFirst) {
    if (!taker && control->HasButtonAt(x, y)) taker = control;
  }
  for (RegionControl* control : topFirst) {
    if (control != taker) control->OnMouseAway();
  }
  return taker && taker->OnMouse(message, x, y);
}

void RegionControl::DrawRegions(uikit::Dc& dc) {
  for (const auto& region : regions_) region->Draw(dc);
}

// The track bitmap fills the gap between the arrows exactly; the rest of the track rectangle,
// which reaches below the control, keeps the window's background.
void RegionControl::DrawTrack(uikit::Dc& dc) const {
  // The track rectangle is kTrackOffsets shifted to the control's corner, and the bitmap is copied
  // at its own size at that rectangle's top-left.
  const uikit::Rect to = kTrackOffsets.Offset(rect_.left, rect_.top);
  selection_skin::Copy(dc, skin::kScrollTrack.id, to.left, to.top);
  const uikit::Rect thumb = ThumbRect();
  if (thumb.IsEmpty()) return;
  // The edge colour fills the whole thumb and the inner colour all but a one-pixel border: a 12 ×
  // 132 thumb keeps a 10 × 130 inside.
  dc.FillSolidRect(thumb, selection_skin::kThumbEdgeColor);
  dc.FillSolidRect({thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1}, selection_skin::kThumbColor);
}

void RegionControl::Draw(uikit::Dc& dc) {
  DrawRegions(dc);
  DrawTrack(dc);
  // The arrows come last so they cover any cell scrolled under them, the same order ButtonAt tests
  // in.
  up_.Draw(dc);
  down_.Draw(dc);
}

}  // namespace ui
