#include "ui/progress/download_dlg.h"

#include <tuple>
#include <utility>

#include "app/startup.h"
#include "app/version_gate.h"
#include "ui/progress/progress_layout.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

constexpr uikit::Point kFileBarAt{15, 75};
constexpr uikit::Point kTotalBarAt{15, 123};

}  // namespace

Download::Download(app::AppContext& app) : app_(app) {}

Download::~Download() = default;

void Download::SetAllFrames(std::u16string_view text) { state_.SetAllFrames(text); }

void Download::EnableEnterGame() {
  Post([this] { enterGame_.EnableWindow(true); });
}

void Download::AutoLaunch() {
  Post([this] { Launch(); });
}

void Download::HandOverToNewPatcher() {
  Post([this] {
    app_.handingOver = app::BeginSelfReplacement(app_.startDirectory, &app_.instanceMutex);
    EndDialog(0);
  });
}

void Download::SetDownloading(bool downloading) {
  Post([this, downloading] { pause_.EnableWindow(downloading); });
}

void Download::EndWithMessage(std::u16string text) {
  Post([this, text = std::move(text)] {
    uikit::ShowMessageBox(this, text, app::kApplicationName, uikit::MessageBoxType::kOk);
    EndDialog(0);
  });
}

// The control shows what a click does next: "暂停" while the downloads run, "继续" while they
// are held.
void Download::TogglePause() {
  paused_ = !paused_;
  skin::SetButtonFaces(pause_, paused_ ? skin::kContinueFaces : skin::kPauseFaces);
  if (pauseHandler_) pauseHandler_(paused_);
}

std::optional<std::u16string> Download::CheckServerVersion() const {
  return app::CheckVersions(app::ReadVersionGateInput(app_.startDirectory));
}

int Download::IsVersionBlocked() { return app::IsVersionBlocked(LaunchContextFor()); }

app::LaunchContext Download::LaunchContextFor() {
  return {app_.startDirectory, &app_.instanceMutex,
          [this](std::u16string_view text) {
            uikit::ShowMessageBox(this, text, app::kApplicationName, uikit::MessageBoxType::kOk);
          },
          uikit::RunAside};
}

// After one launch attempt the window always ends, also when the gate refused. The window
// answers while the launch clears the shader cache, so a second click must not launch again.
void Download::Launch() {
  if (std::exchange(launching_, true)) return;
  app::LaunchAfterGate(LaunchContextFor());
  EndDialog(0);
}

void Download::OnEnterGame() { Launch(); }

bool Download::OnInitDialog() {
  background_ = uikit::Bitmap::Load(skin::kProgressBackground.id);
  SetClientSize(kProgressClientWidth, kProgressClientHeight);
  shown_ = LinesOf(state_.Snapshot(), frameIndex_);
  PlaceControls();
  SetCaption(u"Updating QRN");
  SetTimer(kFrameTimer, 1000);
  SetTimer(kRepaintTimer, 50);
  Invalidate();
  return true;
}

void Download::PlaceControls() {
  CreateControl(enterGame_, kProgressEnterGameButton, uikit::Rect::FromSize(98, 155, 90, 33), uikit::kStyleDisabled);
  CreateControl(exit_, kProgressExitButton, uikit::Rect::FromSize(320, 155, 90, 33));
  // Between the two, on the same band: offered while the downloads run.
  CreateControl(pause_, kProgressPauseButton, uikit::Rect::FromSize(209, 155, 90, 33), uikit::kStyleDisabled);
  for (auto [bar, id, at, fill] : {std::tuple{&fileBar_, kFileBar, kFileBarAt, skin::kFileBarFill},
                                   std::tuple{&totalBar_, kTotalBar, kTotalBarAt, skin::kTotalBarFill}}) {
    const uikit::Rect rect = uikit::Rect::FromSize(at.x, at.y, fill.width, fill.height);
    CreateControl(*bar, id, rect, uikit::kStyleHidden);  // drawn by this window, not by itself
    bar->SetRect(rect);
    bar->SetOwner(this);
    bar->SetFillBitmap(uikit::Bitmap::Load(fill.id));
    bar->SetPos(0);
    bar->SetRange(0, 100);
  }
  skin::SetButtonFaces(enterGame_, skin::kOkFaces);
  skin::SetButtonFaces(exit_, skin::kCancelFaces);
  skin::SetButtonFaces(pause_, paused_ ? skin::kContinueFaces : skin::kPauseFaces);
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
  if (id == kProgressEnterGameButton) {
    OnEnterGame();
  } else if (id == kProgressPauseButton) {
    TogglePause();
  } else if (id == kProgressExitButton) {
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
