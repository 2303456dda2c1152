#include "ui/progress/download_dlg.h"

#include <tuple>
#include <utility>

#include "app/startup.h"
#include "ui/progress/progress_layout.h"
#include "ui/progress/version_gate.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

constexpr int kBackgroundBitmap = 225;
constexpr int kFileFillBitmap = 224;
constexpr int kTotalFillBitmap = 223;
constexpr uikit::Point kFileBarAt{15, 75};
constexpr uikit::Point kTotalBarAt{15, 123};

}  // namespace

Download::Download(app::AppContext& app) : app_(app) {}

Download::~Download() = default;

void Download::SetAllFrames(std::u16string_view text) { state_.SetAllFrames(text); }

void Download::EnableEnterGame() {
  RunWhenShown([this] { enterGame_.EnableWindow(true); });
}

void Download::AutoLaunch() {
  RunWhenShown([this] { Launch(); });
}

void Download::HandOverToNewPatcher() {
  RunWhenShown([this] {
    app_.handingOver = app::BeginSelfReplacement(app_.startDirectory, &app_.instanceMutex);
    EndDialog(0);
  });
}

int Download::CheckServerVersion(std::u16string& message) const {
  return CheckVersions(ReadVersionGateInput(app_.startDirectory), message);
}

int Download::IsVersionBlocked() { return ui::IsVersionBlocked(LaunchContextFor()); }

LaunchContext Download::LaunchContextFor() {
  return {app_.startDirectory, &app_.instanceMutex,
          [this](std::u16string_view text) {
            uikit::ShowMessageBox(this, text, app::kApplicationName, uikit::MessageBoxType::kOk);
          },
          uikit::RunAside};
}

void Download::RunWhenShown(std::function<void()> work) {
  uikit::PostToUi([this, alive = std::weak_ptr<int>(alive_), work = std::move(work)]() mutable {
    if (!alive.lock()) return;  // the window has gone meanwhile
    if (IsWindow()) {
      work();
    } else {
      pending_ = std::move(work);  // runs once the window is up
    }
  });
}

// After one launch attempt the window always ends, also when the gate refused. The window
// answers while the launch clears the shader cache, so a second click must not launch again.
void Download::Launch() {
  if (std::exchange(launching_, true)) return;
  LaunchAfterGate(LaunchContextFor());
  EndDialog(0);
}

void Download::OnEnterGame() { Launch(); }

bool Download::OnInitDialog() {
  background_ = uikit::Bitmap::Load(kBackgroundBitmap);
  SetClientSize(kProgressClientWidth, kProgressClientHeight);
  shown_ = LinesOf(state_.Snapshot(), frameIndex_);
  PlaceControls();
  SetCaption(u"Updating QRN");
  SetTimer(kFrameTimer, 1000);
  SetTimer(kRepaintTimer, 50);
  Invalidate();
  if (pending_) RunWhenShown(std::exchange(pending_, nullptr));
  return true;
}

void Download::PlaceControls() {
  CreateControl(enterGame_, kEnterGameButton, uikit::Rect::FromSize(98, 155, 90, 33), uikit::kStyleDisabled);
  CreateControl(exit_, kExitButton, uikit::Rect::FromSize(320, 155, 90, 33));
  for (auto [bar, id, at, fill] : {std::tuple{&fileBar_, kFileBar, kFileBarAt, kFileFillBitmap},
                                   std::tuple{&totalBar_, kTotalBar, kTotalBarAt, kTotalFillBitmap}}) {
    const uikit::Rect rect = uikit::Rect::FromSize(at.x, at.y, 475, 28);
    CreateControl(*bar, id, rect, uikit::kStyleHidden);  // drawn by this window, not by itself
    bar->SetRect(rect);
    bar->SetOwner(this);
    bar->SetFillBitmap(uikit::Bitmap::Load(fill));
    bar->SetPos(0);
    bar->SetRange(0, 100);
  }
  enterGame_.SetBitmaps(226, 227, 228, 232, 0, 0, 1, 0, 0);
  exit_.SetBitmaps(229, 230, 231, 229, 0, 0, 1, 0, 0);
}

void Download::OnTimer(int id) {
  if (id == kFrameTimer) frameIndex_ = (frameIndex_ + 1) % 4;
  // Nothing new, nothing drawn: a paused download costs no more than its animation.
  if (id == kRepaintTimer && (state_.Generation() != paintedGeneration_ || frameIndex_ != paintedFrame_)) {
    Refresh();
  }
}

// Only the lines that changed are drawn again, and of a bar only the part that filled or emptied
// (the bar names it when it moves): a download shows a new figure many times a second.
void Download::Refresh() {
  const ProgressTexts texts = state_.Snapshot();
  ShownLines next = LinesOf(texts, frameIndex_);
  for (const uikit::Rect& area : ChangedLineAreas(shown_, next)) InvalidateRect(area, false);
  shown_ = std::move(next);
  UpdateBar(fileBar_, texts.fileFraction);
  UpdateBar(totalBar_, texts.totalFraction);
  paintedGeneration_ = texts.generation;
  paintedFrame_ = frameIndex_;
}

void Download::OnCommand(int id) {
  if (id == kEnterGameButton) {
    OnEnterGame();
  } else if (id == kExitButton) {
    uikit::Dialog::PostQuit();  // the patcher ends
  } else {
    uikit::Dialog::OnCommand(id);
  }
}

// Paint draws every pixel of the area; nothing to erase first.
bool Download::OnEraseBkgnd(uikit::Dc&) { return true; }

void Download::OnPaint(uikit::Dc& dc) { Paint(dc); }

// The area to draw is composed in a picture first and copied in one go, so nothing flickers;
// outside it nothing is drawn at all.
void Download::Paint(uikit::Dc& dc) {
  const uikit::Rect client = GetClientRect();
  const uikit::Rect area = dc.GetClipBox();
  if (picture_.Width() != client.Width() || picture_.Height() != client.Height()) {
    picture_ = uikit::Bitmap::Create(client.Width(), client.Height());
  }
  uikit::Dc memory(picture_);
  memory.IntersectClipRect(area);
  if (!background_.IsEmpty()) memory.BitBlt(area.left, area.top, area.Width(), area.Height(), background_, area.left, area.top);
  DrawTexts(memory);
  fileBar_.Draw(memory, kFileBarAt.x, kFileBarAt.y);
  totalBar_.Draw(memory, kTotalBarAt.x, kTotalBarAt.y);
  dc.BitBlt(area.left, area.top, area.Width(), area.Height(), memory, area.left, area.top);
}

void Download::DrawTexts(uikit::Dc& dc) const {
  dc.SetTextColor(uikit::Rgb(255, 255, 255));
  dc.SetBkMode(uikit::BkMode::kTransparent);
  if (!shown_.message.empty()) dc.DrawTextAt(kMessageLine.x, kMessageLine.y, shown_.message);
  if (!shown_.file.empty()) dc.DrawTextAt(kFileLine.x, kFileLine.y, shown_.file);
  if (!shown_.total.empty()) dc.DrawTextAt(kTotalLine.x, kTotalLine.y, shown_.total);
}

// A bar follows its fraction only while the fraction is above 0: a report that clears it
// leaves the bar as it was.
void Download::UpdateBar(CBmpProgCtrl& bar, double fraction) {
  if (fraction <= 0.0) return;
  const int position = static_cast<int>(fraction * 100.0);
  if (position != bar.GetPos()) bar.SetPos(position);
}

}  // namespace ui
