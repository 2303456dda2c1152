#include "ui/progress/download_dlg.h"

#include <tuple>
#include <utility>

#include "app/startup.h"
#include "ui/progress/version_gate.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

constexpr uikit::Point kMessageLine{19, 106};
constexpr uikit::Point kFileLine{19, 55};
constexpr uikit::Point kTotalLine{19, 38};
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

int Download::CheckServerVersion(std::u16string& message) const {
  return CheckVersions(ReadVersionGateInput(app_.startDirectory), message);
}

int Download::IsVersionBlocked() { return ui::IsVersionBlocked(LaunchContextFor()); }

LaunchContext Download::LaunchContextFor() {
  return {app_.startDirectory, &app_.instanceMutex,
          [this](std::u16string_view text) {
            uikit::MessageBox(this, text, app::kApplicationName, uikit::MessageBoxType::kOk);
          },
          uikit::RunAside};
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
  background_ = uikit::Bitmap::Load(skin::kProgressBackground.id);
  SetClientSize(skin::kProgressBackground.width, skin::kProgressBackground.height);
  PlaceControls();
  SetWindowText(u"Updating QRN");
  SetTimer(kFrameTimer, 1000);
  SetTimer(kRepaintTimer, 50);
  Invalidate();
  return true;
}

void Download::PlaceControls() {
  CreateControl(enterGame_, kProgressEnterGameButton, uikit::Rect::FromSize(98, 155, 90, 33), uikit::WS_DISABLED);
  CreateControl(exit_, kProgressExitButton, uikit::Rect::FromSize(320, 155, 90, 33));
  for (auto [bar, id, at, fill] : {std::tuple{&fileBar_, kFileBar, kFileBarAt, skin::kFileBarFill},
                                   std::tuple{&totalBar_, kTotalBar, kTotalBarAt, skin::kTotalBarFill}}) {
    const uikit::Rect rect = uikit::Rect::FromSize(at.x, at.y, fill.width, fill.height);
    CreateControl(*bar, id, rect, uikit::WS_HIDDEN);  // drawn by this window, not by itself
    bar->SetRect(rect);
    bar->SetOwner(this);
    bar->SetFillBitmap(uikit::Bitmap::Load(fill.id));
    bar->SetPos(0);
    bar->SetRange(0, 100);
  }
  skin::SetButtonFaces(enterGame_, skin::kOkFaces);
  skin::SetButtonFaces(exit_, skin::kCancelFaces);
}

void Download::OnTimer(int id) {
  if (id == kFrameTimer) frameIndex_ = (frameIndex_ + 1) % 4;
  // Nothing new, nothing drawn: a paused download costs no more than its animation.
  if (id == kRepaintTimer && (state_.Generation() != paintedGeneration_ || frameIndex_ != paintedFrame_)) {
    Invalidate(true);
  }
}

void Download::OnCommand(int id) {
  if (id == kProgressEnterGameButton) {
    OnEnterGame();
  } else if (id == kProgressExitButton) {
    uikit::Dialog::PostQuit();  // the patcher ends
  } else {
    uikit::Dialog::OnCommand(id);
  }
}

bool Download::OnEraseBkgnd(uikit::Dc& dc) {
  Paint(dc);
  return true;
}

// Everything is drawn into one picture first and copied in one go, so nothing flickers.
void Download::Paint(uikit::Dc& dc) {
  const uikit::Rect client = GetClientRect();
  uikit::Bitmap picture = uikit::Bitmap::Create(client.Width(), client.Height());
  uikit::Dc memory(picture);
  if (!background_.IsEmpty()) memory.BitBlt(0, 0, client.Width(), client.Height(), background_, 0, 0);
  const ProgressTexts texts = state_.Snapshot();
  DrawTexts(memory, texts);
  UpdateBar(fileBar_, texts.fileFraction);
  UpdateBar(totalBar_, texts.totalFraction);
  fileBar_.Draw(memory, kFileBarAt.x, kFileBarAt.y);
  totalBar_.Draw(memory, kTotalBarAt.x, kTotalBarAt.y);
  dc.BitBlt(0, 0, client.Width(), client.Height(), memory, 0, 0);
  paintedGeneration_ = texts.generation;
  paintedFrame_ = frameIndex_;
}

void Download::DrawTexts(uikit::Dc& dc, const ProgressTexts& texts) const {
  dc.SetTextColor(uikit::Rgb(255, 255, 255));
  dc.SetBkMode(uikit::BkMode::kTransparent);
  const std::u16string& frame = texts.frames[static_cast<std::size_t>(frameIndex_)];
  if (!frame.empty()) dc.TextOut(kMessageLine.x, kMessageLine.y, frame);
  if (!texts.fileLine.empty()) dc.TextOut(kFileLine.x, kFileLine.y, texts.fileLine);
  if (!texts.totalLine.empty()) dc.TextOut(kTotalLine.x, kTotalLine.y, texts.totalLine);
}

// A bar follows its fraction only while the fraction is above 0: a report that clears it
// leaves the bar as it was.
void Download::UpdateBar(CBmpProgCtrl& bar, double fraction) {
  if (fraction <= 0.0) return;
  const int position = static_cast<int>(fraction * 100.0);
  if (position != bar.GetPos()) bar.SetPos(position);
}

}  // namespace ui
