#include "ui/selection/region_control.h"

#include "ui/selection/selection_painter.h"

namespace ui {
namespace {

constexpr int kArrowLeft = 310;
constexpr int kArrowSize = 18;

}  // namespace

void Dispatch(SelectionButton& button, MouseMessage message, int x, int y) {
  switch (message) {
    case MouseMessage::kMove: button.OnMouseMove(x, y); break;
    case MouseMessage::kLButtonDown: button.OnLButtonDown(x, y); break;
    case MouseMessage::kLButtonDblClk: button.OnLButtonDblClk(x, y); break;
    case MouseMessage::kOther: break;
  }
}

RegionControl::RegionControl(IRedrawSink* sink)
    : up_(274, 275, 277, 278), down_(279, 280, 281, 282), sink_(sink) {
  up_.SetRedrawSink(sink);
  down_.SetRedrawSink(sink);
  up_.SetOnLButtonDown([this](SelectionButton&) { ScrollUp(); });
  down_.SetOnLButtonDown([this](SelectionButton&) { ScrollDown(); });
}

void RegionControl::SetRect(const Rect& rect) {
  rect_ = rect;
  up_.SetClipRect(rect);
  down_.SetClipRect(rect);
  const int left = rect.left + kArrowLeft;
  up_.SetRect({left, rect.top, left + kArrowSize, rect.top + kArrowSize});
  down_.SetRect({left, rect.bottom - kArrowSize, left + kArrowSize, rect.bottom});
}

void RegionControl::AddRegionButton(std::unique_ptr<RegionButton> button) {
  button->SetRedrawSink(sink_);
  for (const auto& server : button->Servers()) server->SetRedrawSink(sink_);
  regions_.push_back(std::move(button));
}

void RegionControl::Relayout() {
  if (regions_.empty()) return;
  regions_.front()->LayoutServers();
  regions_.front()->UpdateArea();
  for (std::size_t i = 1; i < regions_.size(); ++i) {
    const RegionButton& previous = *regions_[i - 1];
    const Rect& above = previous.GetArea();
    RegionButton& button = *regions_[i];
    button.SetRect({above.left, above.bottom, above.left + previous.GetWidth(),
                    above.bottom + previous.GetHeaderHeight()});
    button.UpdateArea();
    button.LayoutServers();
    button.UpdateArea();
  }
}

void RegionControl::MoveAll(int dy) {
  for (const auto& button : regions_) button->MoveBy(dy);
  Relayout();
  if (sink_) sink_->InvalidateRect(rect_);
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
void RegionControl::OnMouse(MouseMessage message, int x, int y) {
  for (ArrowButton* arrow : {&up_, &down_}) {
    if (arrow->HitTest(x, y)) {
      Dispatch(*arrow, message, x, y);
      return;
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
}

void RegionControl::DrawRegions(SelectionPainter& painter) {
  for (const auto& region : regions_) region->Draw(painter);
}

void RegionControl::Draw(SelectionPainter& painter) {
  DrawRegions(painter);
  painter.DrawTrack({rect_.left + kTrackOffsets.left, rect_.top + kTrackOffsets.top,
                     rect_.left + kTrackOffsets.right, rect_.top + kTrackOffsets.bottom});
  up_.Draw(painter);
  down_.Draw(painter);
}

}  // namespace ui
