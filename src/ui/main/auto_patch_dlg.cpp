#include "ui/main/auto_patch_dlg.h"

#include <atomic>
#include <utility>

#include "app/settings.h"
#include "engine/install_state.h"
#include "platform/browser.h"
#include "ui/main/store_texts.h"
#include "ui/skin/skin_layout.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

constexpr uikit::Point kStatusAt{10, 10};
constexpr uikit::Color kStatusColor = uikit::Rgb(255, 255, 0);
// Closing waits this long at most for the fetch and the session to leave.
constexpr int kStopWaitMs = 60000;

}  // namespace

CAutoPatchDlg::CAutoPatchDlg(MainWindowSetup setup)
    : setup_(std::move(setup)),
      tips_(DefaultGateTips(setup_.websiteHost)),
      statusLine_(StatusLineText(setup_.listServers.defaultHost)),
      store_({setup_.directory, setup_.trustAnchor, setup_.releaseChannel, setup_.makeProgressWindow}),
      session_(*setup_.session) {
  session_.SetListener(this);
  session_.SetDisplay(this);
  session_.SetTiming(setup_.sessionTiming);
  session_.SetTrustAnchor(setup_.trustAnchor);
  session_.SetReleaseChannel(setup_.releaseChannel);
  if (setup_.makeProgressWindow) progress_ = setup_.makeProgressWindow();
  if (progress_) progress_->SetPauseHandler([this](bool paused) { session_.SetPaused(paused); });
  app::WritePatchDefaults();
}

CAutoPatchDlg::~CAutoPatchDlg() { StopThreads(); }

bool CAutoPatchDlg::OnInitDialog() {
  SetIcon(skin::kAppIcon.id);
  background_ = uikit::Bitmap::Load(skin::kMainBackground.id);
  SetClientSize(skin::kMainBackground.width, skin::kMainBackground.height);
  PlaceButtons();
  app::ReadGameRegistryVersion();
  const app::RememberedSelection remembered = app::ReadRememberedSelection();
  remembered_ = {remembered.region, remembered.server};
  StartRegionListFetch();
  CreateNewsPane();
  SetCaption(kMainWindowTitle);
  // The arrows and the track take their places now: while the list loads they stand where the
  // list will be, not at the window's corner.
  list_.SetRect(kRegionListRect);
  app::Tips tips{tips_.testServerTitle, tips_.testServerText, tips_.normalServerTitle, tips_.normalServerText};
  app::ReadTips(tips);
  tips_ = {tips.testServerTitle, tips.testServerText, tips.normalServerTitle, tips.normalServerText};
  // Made now, the loading window is centred where this one comes up; raised once this one is
  // on the screen, it stands over it.
  if (setup_.makeSplash && (splash_ = setup_.makeSplash())) splash_->Create(this);
  Post([this] {
    if (splash_) splash_->BringToFront();
  });
  return true;
}

void CAutoPatchDlg::PlaceButtons() {
  struct Place {
    CSkinButton& button;
    int id;
    uikit::Rect rect;
    const skin::ButtonFaces* faces;  // none: the button shows no face
    std::uint32_t style;
  };
  const Place places[] = {
      {minimize_, kMinimizeButton, skin::kMinimizeButtonRect, &skin::kMinimizeFaces, 0},
      {exit_, kExitButton, skin::kExitButtonRect, &skin::kCloseFaces, 0},
      {hidden_, kHiddenButton, uikit::Rect::FromSize(601, 466, 90, 33), nullptr, uikit::kStyleHidden},
      {updatePackage_, kUpdatePackageButton, skin::kUpdatePackageButtonRect, &skin::kUpdatePackageFaces, 0},
      {directX_, kDirectXButton, skin::kGraphicsRuntimeButtonRect, &skin::kGraphicsRuntimeFaces, 0},
      {repair_, kRepairButton, skin::kRepairButtonRect, &skin::kRepairFaces, 0},
      {enterGame_, kEnterGameButton, skin::kEnterGameButtonRect, &skin::kEnterGameFaces, 0},
  };
  for (const Place& place : places) {
    CreateControl(place.button, place.id, place.rect, place.style);
    if (place.faces) skin::SetButtonFaces(place.button, *place.faces);
  }
}

// The pane takes the place the skin frames for it.
void CAutoPatchDlg::CreateNewsPane() { CreateControl(newsPlaceholder_, kNewsPane, skin::kNewsPaneRect); }

void CAutoPatchDlg::CreateNewsView() {
  news_.CreateFromStatic(kNewsPane, *this);
  news_.SetFailurePage(NewsUnavailablePage());
  if (!pendingNews_.empty()) news_.Navigate(std::exchange(pendingNews_, {}));
}

void CAutoPatchDlg::StartRegionListFetch() {
  fetch_ = std::make_unique<engine::RegionListFetch>(setup_.directory, setup_.listServers);
  fetch_->SetTrustAnchor(setup_.trustAnchor);
  fetch_->SetReleaseChannel(setup_.releaseChannel);
  fetch_->SetTiming(setup_.listTiming);
  fetch_->Start(
      [this](bool previousListExists) { return RetryRegionList(previousListExists); },
      [this](engine::RegionListOutcome outcome) {
        auto shared = std::make_shared<engine::RegionListOutcome>(std::move(outcome));
        Post([this, shared] { ShowRegionList(*shared); });
      });
}

// With a previous list (or a folder that cannot take a new one) both answers go on with what
// there is; without a previous list, OK asks the servers again.
bool CAutoPatchDlg::RetryRegionList(bool previousListExists) {
  if (fetch_->FolderNotWritable() || previousListExists) {
    AskFromWorker(fetch_->FolderNotWritable() ? kRegionListFolderNotWritable : kRegionListFailed, kTipCaption,
                  uikit::MessageBoxType::kOkCancel);
    return false;
  }
  return AskFromWorker(kRegionListFailedNoPrevious, kTipCaption, uikit::MessageBoxType::kOkCancel) == uikit::kIdOk;
}

// The controls are built here, on the UI thread, from the directory the fetch has loaded.
void CAutoPatchDlg::ShowRegionList(const engine::RegionListOutcome& outcome) {
  regions_ = outcome.regions;
  if (outcome.source == engine::RegionListSource::kBackupServer) session_.SetUseStandby(1);
  SelectionHandlers handlers;
  handlers.regionClicked = [this](RegionButton& region) { OnRegionClicked(region); };
  handlers.serverDoubleClicked = [this](ServerButton& server) {
    EnterGame({server.GetRegionName(), server.GetServerName()});
  };
  PopulateRecommendStrip(strip_, regions_, handlers, marks_, remembered_);
  PopulateRegionList(list_, regions_, handlers, marks_, remembered_);
  listShown_ = true;
  ShowFirstNews();
  Invalidate(true);
  Post([this] { CheckInstallAtStart(); });  // once the window is drawn with its list
}

void CAutoPatchDlg::ShowFirstNews() {
  Navigate(FirstNewsAddress(setup_.directory));
  if (splash_) {
    splash_->DestroyWindow();
    splash_.reset();
  }
}

void CAutoPatchDlg::Navigate(const std::u16string& url) {
  if (news_.IsWindow()) {
    news_.Navigate(url);
  } else {
    pendingNews_ = url;
  }
}

// Opening a header shows its page; the server selected before stays the one drawn selected,
// and so the one that 进入游戏 enters.
void CAutoPatchDlg::OnRegionClicked(RegionButton& region) {
  if (ToggleRegion(region, list_)) Navigate(regions_.GetRegionUrl(region.GetText()));
}

bool CAutoPatchDlg::OnEraseBkgnd(uikit::Dc& dc) {
  const uikit::Rect client = GetClientRect();
  const int x = (client.Width() - background_.Width()) / 2, y = (client.Height() - background_.Height()) / 2;
  dc.BitBlt(x, y, background_.Width(), background_.Height(), background_, 0, 0);
  return true;
}

// The status line never changes while the window is up, so it is drawn with the window
// instead of on a timer.
void CAutoPatchDlg::OnPaint(uikit::Dc& dc) {
  dc.SetBkMode(uikit::BkMode::kTransparent);
  dc.SetFont(uikit::Font());
  const uikit::Color previous = dc.SetTextColor(kStatusColor);
  dc.DrawTextAt(kStatusAt.x, kStatusAt.y, statusLine_);
  dc.SetTextColor(previous);
  list_.Draw(dc);
  strip_.Draw(dc);
  // Posted, so the web view is made after this drawing has reached the screen.
  if (listShown_ && !newsViewAsked_) {
    newsViewAsked_ = true;
    Post([this] { CreateNewsView(); });
  }
}

// The strip is drawn over the list, so it is asked first.
bool CAutoPatchDlg::RouteMouse(MouseMessage message, int x, int y) {
  return ui::RouteMouse({&strip_, &list_}, message, x, y);
}

// The window drags like a title bar from anywhere but its buttons: a press on a server, a
// header or an arrow is a click, and a quick second click must not be taken by a drag.
void CAutoPatchDlg::OnLButtonDown(int x, int y) {
  if (!RouteMouse(MouseMessage::kLButtonDown, x, y) && IsWindow()) Dialog::OnLButtonDown(x, y);
}

void CAutoPatchDlg::OnLButtonDblClk(int x, int y) { RouteMouse(MouseMessage::kLButtonDblClk, x, y); }

void CAutoPatchDlg::OnMouseMove(int x, int y) { RouteMouse(MouseMessage::kMove, x, y); }

void CAutoPatchDlg::OnMouseWheel(int notches, int x, int y) { list_.OnMouseWheel(notches, x, y); }

void CAutoPatchDlg::OnCommand(int id) {
  switch (id) {
    case kMinimizeButton: Minimize(); break;
    case kExitButton: ConfirmExit(); break;
    case kEnterGameButton: EnterSelectedServer(); break;
    case kRepairButton: RepairSelectedServer(); break;
    case kUpdatePackageButton:
      platform::OpenInBrowser(UpdatePackagePage(setup_.websiteHost, !setup_.testServers->pairs().empty()));
      break;
    case kDirectXButton: platform::OpenInBrowser(DirectXPage(setup_.websiteHost)); break;
    default: Dialog::OnCommand(id);
  }
}

void CAutoPatchDlg::ConfirmExit() {
  if (uikit::ShowMessageBox(this, kConfirmExit, kMainWindowTitle, uikit::MessageBoxType::kYesNo) == uikit::kIdYes) {
    EndWindow(0);
  }
}

void CAutoPatchDlg::EndWindow(int result) {
  ending_ = true;
  workerBoxes_.Close();
  store_.Stop();
  EndDialog(result);
}

// What the player sees selected, wherever it stands (a recommended server too).
void CAutoPatchDlg::EnterSelectedServer() {
  if (const std::optional<ServerPair> pair = SelectedServer(marks_)) {
    EnterGame(*pair);
  } else {
    uikit::ShowMessageBox(this, kSelectServerFirst, kMainWindowTitle, uikit::MessageBoxType::kOk);
  }
}

// The content store lives on the server's patch server, so a server must be chosen first.
void CAutoPatchDlg::RepairSelectedServer() {
  if (ending_) return;
  const std::optional<ServerPair> pair = SelectedServer(marks_);
  if (!pair || !regions_.HasServer(pair->region, pair->server)) {
    uikit::ShowMessageBox(this, kSelectServerFirst, kMainWindowTitle, uikit::MessageBoxType::kOk);
    return;
  }
  store_.Run(engine::StoreTask::kRepair, regions_.GetServerPatch(pair->region, pair->server), this);
}

// Sizes and times only: the check costs the start no more than a look at the folder.
void CAutoPatchDlg::CheckInstallAtStart() {
  if (ending_) return;
  if (!InstalledVersionOf(setup_.directory)) {
    OfferInstall(StoreHost());
  } else if (engine::QuickCheckInstall(setup_.directory).offerRepair &&
             uikit::ShowMessageBox(this, kQuickCheckOffer, kMainWindowTitle, uikit::MessageBoxType::kYesNo) ==
                 uikit::kIdYes) {
    store_.Run(engine::StoreTask::kRepair, StoreHost(), this);
  }
}

// Measured while the player may already choose; a server without a content store offers nothing
// (entering a server then says what it said before).
void CAutoPatchDlg::OfferInstall(const std::u16string& host) {
  store_.MeasureInstall(host, [this, host](std::optional<std::uint64_t> bytes) {
    if (bytes) Post([this, host, bytes] { AskToInstall(host, *bytes); });
  });
}

void CAutoPatchDlg::AskToInstall(const std::u16string& host, std::uint64_t bytes) {
  if (ending_) return;
  if (uikit::ShowMessageBox(this, InstallOffer(bytes), kMainWindowTitle, uikit::MessageBoxType::kYesNo) ==
      uikit::kIdYes && !ending_) {
    store_.Run(engine::StoreTask::kInstall, host, this);
  }
}

std::u16string CAutoPatchDlg::StoreHost() const {
  const std::optional<ServerPair> pair = SelectedServer(marks_);
  if (pair && regions_.HasServer(pair->region, pair->server)) return regions_.GetServerPatch(pair->region, pair->server);
  return setup_.listServers.defaultHost;
}

// One entry per window: the second press of a double click, or a click that arrives while
// the window ends, enters nothing. A server the directory does not know is no choice: the
// player is asked to choose, not told that a folder cannot be written.
void CAutoPatchDlg::EnterGame(const ServerPair& pair) {
  if (ending_) return;
  if (!regions_.HasServer(pair.region, pair.server)) {
    uikit::ShowMessageBox(this, kSelectServerFirst, kMainWindowTitle, uikit::MessageBoxType::kOk);
    return;
  }
  bool remember = false;
  if (!PassGate(pair, remember) || !PrepareGameFiles(pair)) return;
  if (remember) RememberTestServer(pair);
  ending_ = true;
  store_.Abandon();  // an install offer still on its way is not made
  StartSession(pair);
  if (progress_) progress_->RunModal(this);
  EndWindow(0);
}

bool CAutoPatchDlg::PassGate(const ServerPair& pair, bool& remember) {
  const engine::TestServerFile& list = *setup_.testServers;
  switch (CheckEntryGate(regions_.IsTestServer(pair.region, pair.server), list.Contains(pair.region, pair.server),
                         list.pairs().empty())) {
    case EntryGate::kEnter: return true;
    case EntryGate::kAskTestTip:
      remember = uikit::ShowMessageBox(this, tips_.testServerText, tips_.testServerTitle,
                                   uikit::MessageBoxType::kOkCancel) == uikit::kIdOk;
      return remember;
    case EntryGate::kRefuseNormal:
      uikit::ShowMessageBox(this, tips_.normalServerText, tips_.normalServerTitle, uikit::MessageBoxType::kOk);
      return false;
  }
  return false;
}

// Only once the server is entered: a client locked to test servers has entered one.
void CAutoPatchDlg::RememberTestServer(const ServerPair& pair) {
  engine::TestServerFile& list = *setup_.testServers;
  list.AddIfMissing(pair.region, pair.server);
  list.Save(setup_.directory / platform::PathFromWide(u"TestServer.dat"));
}

// Nothing is started with a stale address file: a failed write is shown and ends the entry.
bool CAutoPatchDlg::PrepareGameFiles(const ServerPair& pair) {
  if (regions_.WriteGameServerFile(setup_.directory, pair.region, pair.server) !=
      serverdir::GameServerFileResult::Written) {
    uikit::ShowMessageBox(this, kCannotWriteServerFile, kMainWindowTitle, uikit::MessageBoxType::kOk);
    return false;
  }
  regions_.SaveSelection(setup_.directory, pair.region, pair.server);
  return true;
}

// The server's patch server may name a port ("host:8080"); the probe and the transfers use it.
void CAutoPatchDlg::StartSession(const ServerPair& pair) {
  session_.SetDownloadLimits(app::ReadDownloadLimits());
  session_.SetPatchServer(regions_.GetServerPatch(pair.region, pair.server));
  session_.SetPort(80);
  session_.SetPatchDirectory(u"");
  session_.SetServer(regions_.GetServer(pair.region, pair.server));
  if (!session_.HasEnded()) return;  // one session at a time
  versionBeforeUpdate_ = InstalledVersionOf(setup_.directory);
  session_.Start();
}

void CAutoPatchDlg::OnDestroy() {
  ending_ = true;
  workerBoxes_.Close();
  if (fetch_) fetch_->RequestStop();
  store_.Stop();
  session_.Stop();
}

// Threads are asked to stop and waited for while the windows keep answering. No thread can be
// waiting for the UI thread by the time of the join: their boxes are refused once the window
// ends, so the join is bounded by the threads' own work, never by a box nobody shows.
void CAutoPatchDlg::StopThreads() {
  OnDestroy();
  auto done = [this] { return (!fetch_ || fetch_->Finished()) && session_.HasEnded(); };
  if (!done() && uikit::IsUiThread()) uikit::PumpUntil(done, kStopWaitMs);
  if (uikit::IsUiThread()) store_.Abandon();  // told to stop above: it ends after its current piece
  fetch_.reset();
  session_.Join();
}

void CAutoPatchDlg::OnFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) {
  if (progress_) progress_->SetFileProgress(text, current, total, setBar);
}

void CAutoPatchDlg::OnTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) {
  if (progress_) progress_->SetTotalProgress(text, current, total, setBar);
}

void CAutoPatchDlg::OnDownloadPlan(std::span<const engine::PlannedDownload>) {
  if (progress_) progress_->SetDownloading(true);
}

void CAutoPatchDlg::OnDownloadProgress(const engine::DownloadProgress& progress) {
  if (progress_ && progress.complete) progress_->SetDownloading(false);
}

void CAutoPatchDlg::OnFinished(std::u16string_view text) {
  // The quick check's record follows an update before the player can start the game (the update
  // reports its end before it decides its result, so the version written tells).
  RecordUpdatedInstall(setup_.directory, versionBeforeUpdate_);
  if (!progress_) return;
  progress_->SetDownloading(false);
  progress_->SetAllFrames(text);
  progress_->EnableEnterGame();
  // The session decides its ending before it reports it, so the result is already set here.
  if (session_.Result() == engine::SessionResult::kCurrent) progress_->AutoLaunch();
}

void CAutoPatchDlg::OnPatcherDownloaded() {
  if (progress_) progress_->HandOverToNewPatcher();
}

void CAutoPatchDlg::OnError(unsigned id) {
  if (!progress_) return;
  progress_->SetAllFrames(kErrorPrefix + std::u16string(engine::ErrorText(id)));
  progress_->SetDownloading(false);
}

// A retry is shown while it lasts; when the work goes on, the animated line returns.
void CAutoPatchDlg::OnNotice(std::u16string_view text) {
  if (!progress_) return;
  if (text.empty()) {
    progress_->ShowAnimatedLine();
  } else {
    progress_->SetAllFrames(text);
  }
}

void CAutoPatchDlg::ShowUnpackText(std::u16string_view text) {
  if (progress_) progress_->SetAllFrames(text);
}

void CAutoPatchDlg::ShowMessage(std::u16string_view text) {
  AskFromWorker(std::u16string(text), kMainWindowTitle, uikit::MessageBoxType::kOk);
}

// Whether the box is shown is decided on the UI thread, where the window ends: a box asked for
// just before the end is not shown after it, and a worker waiting for one is released at once.
int CAutoPatchDlg::AskFromWorker(std::u16string text, std::u16string caption, uikit::MessageBoxType type) {
  auto answer = std::make_shared<std::atomic<int>>(uikit::kIdCancel);
  workerBoxes_.Run([this, answer, text = std::move(text), caption = std::move(caption), type] {
    *answer = uikit::ShowMessageBox(this, text, caption, type);
  });
  return *answer;
}

}  // namespace ui
