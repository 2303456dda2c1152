#include "ui/selection/region_control.h"

#include "ui/selection/selection_skin.h"
#include "uikit/dialog.h"

namespace ui {
namespace {

constexpr int kArrowLeft = 310;
constexpr int kArrowSize = 18;
constexpr int kUpArrowBitmaps[] = {274, 275, 277, 278};
constexpr int kDownArrowBitmaps[] = {279, 280, 281, 282};
constexpr int kTrackBitmap = 283;  // 17 × 226
// The track, from the control's top-left corner.
constexpr uikit::Rect kTrackOffsets{310, 18, 328, 316};

void Dispatch(VirtualButton& button, MouseMessage message, int x, int y) {
  switch (message) {
    case MouseMessage::kMove: button.OnMouseMove(x, y); break;
    case MouseMessage::kLButtonDown: button.OnLButtonDown(x, y); break;
    case MouseMessage::kLButtonDblClk: button.OnLButtonDblClk(x, y); break;
  }
}

void SetUpArrow(FourStateButton& arrow, const int (&bitmaps)[4], uikit::Dialog* host) {
  for (int state = 0; state < 4; ++state) arrow.LoadStateBitmap(state, bitmaps[state]);
  arrow.SetEnabled(1);
  arrow.SetHost(host);
}

}  // namespace

RegionControl::RegionControl(uikit::Dialog* host) : host_(host) {
  SetUpArrow(up_, kUpArrowBitmaps, host);
  SetUpArrow(down_, kDownArrowBitmaps, host);
  up_.SetOnLButtonDown([this](VirtualButton*) { ScrollUp(); });
  down_.SetOnLButtonDown([this](VirtualButton*) { ScrollDown(); });
}

void RegionControl::SetRect(const uikit::Rect& rect) {
  rect_ = rect;
  up_.SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
  down_.SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
  const int left = rect.left + kArrowLeft;
  up_.SetRect(left, rect.top, left + kArrowSize, rect.top + kArrowSize);
  down_.SetRect(left, rect.bottom - kArrowSize, left + kArrowSize, rect.bottom);
}

void RegionControl::AddRegionButton(std::unique_ptr<RegionButton> button) {
  button->SetHostAll(host_);
  regions_.push_back(std::move(button));
}

void RegionControl::Relayout() {
  if (regions_.empty()) return;
  regions_.front()->LayoutServers();
  regions_.front()->UpdateArea();
  for (std::size_t i = 1; i < regions_.size(); ++i) {
    const RegionButton& previous = *regions_[i - 1];
    const uikit::Rect& above = previous.GetArea();
    RegionButton& button = *regions_[i];
    button.SetRect(above.left, above.bottom, above.left + previous.GetWidth(),
                   above.bottom + previous.GetHeaderHeight());
    button.UpdateArea();
    button.LayoutServers();
    button.UpdateArea();
  }
}

void RegionControl::Invalidate(bool wholeWindow) const {
  if (!host_ || !host_->IsWindow()) return;
  if (wholeWindow) {
    host_->Invalidate(true);
  } else {
    host_->InvalidateRect(rect_, true);
  }
}

void RegionControl::MoveAll(int dy) {
  for (const auto& button : regions_) button->MoveBy(dy);
  Relayout();
  Invalidate();
}

void RegionControl::ScrollUp() {
  if (regions_.empty() || regions_.front()->GetArea().top >= rect_.top) return;
  MoveAll(kScrollStep);
}

void RegionControl::ScrollDown() {
  if (regions_.empty() || regions_.back()->GetArea().bottom <= rect_.bottom) return;
  MoveAll(-kScrollStep);
}

// The arrows first; then at most one header or cell takes the message, and every header that
// the point is not on is told that the mouse has left it.
bool RegionControl::OnMouse(MouseMessage message, int x, int y) {
  for (FourStateButton* arrow : {&up_, &down_}) {
    if (arrow->HitTest(x, y)) {
      Dispatch(*arrow, message, x, y);
      return true;
    }
    arrow->OnMouseLeave();
  }
  bool handled = false;
  for (const auto& region : regions_) {
    if (!region->HitTest(x, y)) {
      if (ServerButton* server = region->FindServerAt(x, y)) {
        Dispatch(*server, message, x, y);
        handled = true;
      }
      region->OnMouseLeave();
    } else if (!handled) {
      Dispatch(*region, message, x, y);
      handled = true;
    }
  }
  return handled;
}

void RegionControl::DrawRegions(uikit::Dc& dc) {
  for (const auto& region : regions_) region->Draw(dc);
}

// The track bitmap fills the gap between the arrows exactly; the rest of the track rectangle,
// which reaches below the control, keeps the window's background.
void RegionControl::DrawTrack(uikit::Dc& dc) const {
  const uikit::Rect to = kTrackOffsets.Offset(rect_.left, rect_.top);
  selection_skin::Copy(dc, kTrackBitmap, to.left, to.top);
}

void RegionControl::Draw(uikit::Dc& dc) {
  DrawRegions(dc);
  DrawTrack(dc);
  up_.Draw(dc);
  down_.Draw(dc);
}

}  // namespace ui
