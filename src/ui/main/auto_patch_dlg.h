// CAutoPatchDlg, the patcher's main window: the news pane, the region list and recommended
// strip, the web buttons and the enter-game button. It fetches the region list on a thread of
// its own, builds the controls on the UI thread, and turns the player's choice of a server into
// a patch session shown by the progress window. The session's threads report through the
// listener interfaces; those slots only store or post.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "branding.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "engine/region_list_fetch.h"
#include "engine/test_server_file.h"
#include "serverdir/region_manager.h"
#include "ui/main/main_texts.h"
#include "ui/main/progress_port.h"
#include "ui/main/store_flow.h"
#include "ui/dialogs/html_ctrl.h"
#include "ui/dialogs/loading_dlg.h"
#include "ui/selection/populate.h"
#include "ui/selection/region_control.h"
#include "ui/skin/skin_button.h"
#include "uikit/bitmap.h"
#include "uikit/dialog.h"
#include "uikit/control.h"
#include "uikit/message_box.h"
#include "uikit/ui_gate.h"

namespace ui {

// Commands of the main window's buttons and the news pane's control id.
inline constexpr int kMinimizeButton = 1003;
inline constexpr int kExitButton = 1004;
inline constexpr int kEnterGameButton = 1014;
inline constexpr int kNewsPane = 1015;
inline constexpr int kHiddenButton = 1017;
inline constexpr int kUpdatePackageButton = 1018;
inline constexpr int kDirectXButton = 1019;
inline constexpr int kRepairButton = 1021;

struct MainWindowSetup {
  platform::Path directory;                       // the start directory: every local file
  engine::TestServerFile* testServers = nullptr;  // the application's; not owned
  engine::SessionContext* session = nullptr;      // the application's; not owned
  engine::RegionListServers listServers{branding::kDefaultPatchServer, branding::kBackupPatchServer,
                                        engine::kRegionListFolder};
  std::u16string websiteHost = branding::kWebsiteHost;
  // The publisher's keys and the release channel the program was built with: the list and every
  // session file are checked against the signed release (nothing when built without keys; keys
  // that cannot be read refuse every release).
  signing::TrustAnchor trustAnchor =
      signing::TrustAnchor::FromTexts(branding::kPublisherKey, branding::kRootKeys, branding::kRootThreshold);
  std::string releaseChannel = branding::kReleaseChannel;
  engine::SessionTiming sessionTiming;
  net::TransferTiming listTiming;
  // The progress window, made once with the main window.
  std::function<std::unique_ptr<IProgressWindow>()> makeProgressWindow;
  // The loading window shown until the region list is in; none when empty.
  std::function<std::unique_ptr<uikit::Dialog>()> makeSplash = [] { return std::make_unique<CLoadingDlg>(); };
};

class CAutoPatchDlg : public uikit::Dialog,
                      public engine::IPatchListener,
                      public engine::IPatchDisplay {
 public:
  explicit CAutoPatchDlg(MainWindowSetup setup);
  // Stops the fetch and the session and waits for their threads, the windows answering meanwhile.
  ~CAutoPatchDlg() override;

  // True once the region list is shown (the controls are built and the first news page asked for).
  bool IsRegionListShown() const { return listShown_; }
  // The session, for the owner's wait at exit.
  engine::PatchSession& Session() { return session_; }

  // IPatchListener and IPatchDisplay: any thread.
  void OnStage(std::u16string_view) override {}
  void OnStatus(std::u16string_view) override {}
  void OnFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override;
  void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override;
  void OnFinished(std::u16string_view text) override;
  void OnPatcherDownloaded() override;
  void OnError(unsigned id) override;
  void OnNotice(std::u16string_view text) override;
  void OnDownloadPlan(std::span<const engine::PlannedDownload> files) override;
  void OnDownloadProgress(const engine::DownloadProgress& progress) override;
  void ShowUnpackText(std::u16string_view text) override;
  void ShowMessage(std::u16string_view text) override;

 protected:
  bool OnInitDialog() override;
  bool OnEraseBkgnd(uikit::Dc& dc) override;
  void OnPaint(uikit::Dc& dc) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseWheel(int notches, int x, int y) override;
  void OnCommand(int id) override;
  void OnOK() override {}      // Enter does not close the window
  void OnCancel() override {}  // nor does Escape
  // The window has closed: the fetch and the session are told to stop.
  void OnDestroy() override;

 private:
  void PlaceButtons();
  // The pane's place is kept from the start; its web view is made once the list has been drawn
  // (starting a web engine takes about as long as the rest of the window's start) and then goes
  // to the page asked for by then.
  void CreateNewsPane();
  void CreateNewsView();
  void StartRegionListFetch();
  // Fetch thread: both servers failed. True to ask them again.
  bool RetryRegionList(bool previousListExists);
  void ShowRegionList(const engine::RegionListOutcome& outcome);
  void ShowFirstNews();
  void Navigate(const std::u16string& url);
  void OnRegionClicked(RegionButton& region);
  void EnterSelectedServer();
  // 修复游戏: a check and repair of the installed game against the selected server's patch server.
  void RepairSelectedServer();
  // Once the list is in: a folder without a game is offered an install, a game whose files
  // changed since their last check a repair.
  void CheckInstallAtStart();
  void OfferInstall(const std::u16string& host);
  void AskToInstall(const std::u16string& host, std::uint64_t bytes);
  // The patch server of the server drawn selected, else the default one (the list's).
  std::u16string StoreHost() const;
  void EnterGame(const ServerPair& pair);
  // False when the player may not enter; remember: a test server to add to the list once entered.
  bool PassGate(const ServerPair& pair, bool& remember);
  void RememberTestServer(const ServerPair& pair);
  bool PrepareGameFiles(const ServerPair& pair);
  void StartSession(const ServerPair& pair);
  void ConfirmExit();
  // Ends the modal loop; from here on nothing is entered and no worker's box is shown.
  void EndWindow(int result);
  void StopThreads();
  // A worker's message box, shown on the UI thread unless the window is closing (then it
  // answers kIdCancel at once, without a box).
  int AskFromWorker(std::u16string text, std::u16string caption, uikit::MessageBoxType type);
  // True when a button of the controls was under the point.
  bool RouteMouse(MouseMessage message, int x, int y);

  MainWindowSetup setup_;
  GateTips tips_;
  std::u16string statusLine_;
  ServerPair remembered_;
  uikit::Bitmap background_;
  uikit::Static newsPlaceholder_;
  CHtmlCtrl news_;
  bool newsViewAsked_ = false;  // the web view is made or on its way
  std::u16string pendingNews_;  // the page asked for before the web view was made
  CSkinButton enterGame_, hidden_, updatePackage_, directX_, repair_, exit_, minimize_;
  std::unique_ptr<IProgressWindow> progress_;
  StoreFlow store_;  // after the progress window: its task ends before the window goes
  std::unique_ptr<uikit::Dialog> splash_;

  serverdir::RegionManager regions_;
  ServerMarks marks_;
  RegionControl list_{this};
  RecommendServerRegionControl strip_{this};
  bool listShown_ = false;

  engine::PatchSession session_;
  std::optional<std::uint32_t> versionBeforeUpdate_;  // the folder's version when the session started
  bool ending_ = false;   // UI thread: the window has begun to end
  uikit::UiGate workerBoxes_;  // closed when the window begins to end
  std::unique_ptr<engine::RegionListFetch> fetch_;
};

}  // namespace ui
