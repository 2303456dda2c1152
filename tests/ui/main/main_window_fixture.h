// The main window on the screen against in-process HTTP servers: a fresh game directory as
// the current directory, the window run modally on the UI thread while a driver thread moves
// the real pointer, answers message boxes and reads files, requests and the drawn pixels.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/patch_session.h"
#include "engine/test_server_file.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"
#include "ui/main/auto_patch_dlg.h"
#include "uikit/gui_fixture.h"

namespace ui::testing {

// A progress window that only shows itself and records what the session reports.
class StandInProgress : public IProgressWindow {
 public:
  class Window : public uikit::Dialog {
   protected:
    bool OnInitDialog() override;
  };

  int RunModal(uikit::Dialog* owner) override;
  void SetAllFrames(std::u16string_view text) override;
  void ShowAnimatedLine() override { SetAllFrames(u""); }
  void SetFileProgress(std::optional<std::u16string_view>, int, int, bool) override {}
  void SetTotalProgress(std::optional<std::u16string_view>, int, int, bool) override {}
  void EnableEnterGame() override { enterEnabled = true; }
  void AutoLaunch() override { autoLaunch = true; }
  void HandOverToNewPatcher() override {}
  void SetPauseHandler(std::function<void(bool)> handler) override { pauseHandler = std::move(handler); }
  void SetDownloading(bool on) override { downloading = on; }
  void EndWithMessage(std::u16string text) override { SetAllFrames(text); }
  std::u16string Frames() const;

  Window window;
  std::atomic<bool> shown{false};
  std::atomic<int> timesShown{0};
  std::atomic<bool> enterEnabled{false};
  std::atomic<bool> autoLaunch{false};
  std::atomic<bool> downloading{false};
  std::function<void(bool)> pauseHandler;

 private:
  mutable std::mutex lock_;
  std::u16string frames_;
};

// One region list: regions of servers, the recommended list and the news address.
struct ListRegion {
  std::string name;
  std::vector<std::string> servers;
  std::string url;
};
std::string RegionListFile(const std::vector<ListRegion>& regions, const std::vector<std::string>& recommended,
                           const std::string& newsUrl, const std::string& patchHost,
                           const std::string& standbyHost = "", const std::vector<std::string>& testServers = {});

// A host on which nothing listens.
std::u16string DeadHost();

class MainWindowTest : public testsupport::GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  MainWindowSetup WindowSetup(std::u16string defaultHost, std::u16string backupHost);
  // Runs the window on this thread until it closes; `script` drives it from another thread.
  // Whatever the script leaves open, the window is closed after it.
  int Run(CAutoPatchDlg& window, const std::function<void()>& script);

  // Driver-thread helpers.
  static bool Until(const std::function<bool()>& condition, int timeoutMs = 15000);
  uikit::Bitmap Snapshot(CAutoPatchDlg& window) const;
  void Click(CAutoPatchDlg& window, int x, int y);
  void DoubleClick(CAutoPatchDlg& window, int x, int y);
  // Clicks a skinned button once the pointer is seen over it, as a player's click comes after
  // the pointer has arrived.
  void ClickButton(CAutoPatchDlg& window, int id);
  void Hover(CAutoPatchDlg& window, int x, int y);
  // Waits for a message box, returns its text, and answers it.
  std::u16string AnswerBox(int answer);
  static bool BoxOpen();
  // The drawn window: waits until `condition` holds for a snapshot.
  bool UntilDrawn(CAutoPatchDlg& window, const std::function<bool(const uikit::Bitmap&)>& condition);
  void SaveWindowPicture(CAutoPatchDlg& window, const std::string& suffix);

  testsupport::TempDir dir_;
  platform::Path previous_;
  engine::TestServerFile testServers_;
  engine::SessionContext session_;
  StandInProgress* progress_ = nullptr;  // the window's, once made
  int unexpected_ = 0;
};

// Pixels of `rect` in `picture` that equal `other`'s pixels of the same size at `otherAt`.
bool SameArea(const uikit::Bitmap& picture, const uikit::Rect& rect, const uikit::Bitmap& other, int otherX,
              int otherY);
// Pixels of rect whose colour is near orange (a selected server's name).
int OrangePixels(const uikit::Bitmap& picture, const uikit::Rect& rect);

}  // namespace ui::testing
