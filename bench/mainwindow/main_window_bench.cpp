// The main window for the benchmark script: shown against a region list server, it prints the
// wall-clock time at which its region list is drawn, then stays idle for the given seconds so
// the script can read its CPU use. Two comparisons run from the same program:
//   --mode window   the main window as the player gets it
//   --mode timer    the same window with a 1 ms timer that redraws the status line on every
//                   tick, the design this window replaced
//   --mode empty    an empty dialog of the same toolkit: the floor for both figures
//
// usage: main_window_bench --host HOST:PORT --dir GAME_DIR [--mode M] [--idle-seconds N]
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/patch_session.h"
#include "engine/test_server_file.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "ui/main/auto_patch_dlg.h"
#include "ui/main/main_texts.h"
#include "uikit/dialog.h"
#include "uikit/ui_thread.h"

namespace {

constexpr int kPollTimer = 7;
constexpr int kStatusTimer = 0x0500;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reports the first moment the window is drawn with its list, then ends after the idle period.
// The moment is taken in the window's own drawing: work the window posts for after it (the news
// pane's web view is made then) does not count, as the list is on the screen by then.
struct Watch {
  int idleSeconds = 10;
  bool reported = false;
  long long drawnNs = 0;
  std::chrono::steady_clock::time_point drawnAt;

  void Painted(bool listShown) {
    if (listShown && drawnNs == 0) drawnNs = NowNs();
  }

  // True once the idle period after the drawing is over.
  bool Tick(uikit::Dialog& window) {
    if (!reported) {
      window.UpdateWindow();  // a drawing that is due happens now
      if (drawnNs == 0) return false;
      std::printf("drawn %lld\n", drawnNs);
      std::fflush(stdout);
      reported = true;
      drawnAt = std::chrono::steady_clock::now();
      window.KillTimer(kPollTimer);
      window.SetTimer(kPollTimer, idleSeconds * 1000);
      return false;
    }
    return std::chrono::steady_clock::now() - drawnAt >= std::chrono::seconds(idleSeconds);
  }
};

class BenchWindow : public ui::CAutoPatchDlg {
 public:
  BenchWindow(ui::MainWindowSetup setup, Watch& watch, bool redrawEveryMs)
      : CAutoPatchDlg(std::move(setup)), watch_(watch), redrawEveryMs_(redrawEveryMs),
        status_(ui::StatusLineText(u"")) {}

 protected:
  bool OnInitDialog() override {
    const bool result = CAutoPatchDlg::OnInitDialog();
    SetTimer(kPollTimer, 2);
    if (redrawEveryMs_) SetTimer(kStatusTimer, 1);
    return result;
  }
  void OnTimer(int id) override {
    if (id == kStatusTimer) {
      uikit::Dc dc = GetClientDc();
      dc.SetBkMode(uikit::BkMode::kTransparent);
      dc.SetTextColor(uikit::Rgb(255, 255, 0));
      dc.DrawTextAt(10, 10, status_);
      return;
    }
    if (watch_.Tick(*this)) EndDialog(0);
  }
  void OnPaint(uikit::Dc& dc) override {
    CAutoPatchDlg::OnPaint(dc);
    watch_.Painted(IsRegionListShown());
  }

 private:
  Watch& watch_;
  bool redrawEveryMs_;
  std::u16string status_;
};

class EmptyWindow : public uikit::Dialog {
 public:
  explicit EmptyWindow(Watch& watch) : watch_(watch) {}

 protected:
  bool OnInitDialog() override {
    SetClientSize(754, 602);
    SetTimer(kPollTimer, 2);
    return true;
  }
  void OnTimer(int) override {
    if (watch_.Tick(*this)) EndDialog(0);
  }
  void OnPaint(uikit::Dc& dc) override {
    uikit::Dialog::OnPaint(dc);
    watch_.Painted(true);
  }

 private:
  Watch& watch_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"main_window_bench: the main window's time to a drawn list and its idle CPU"};
  std::string host, dir, mode = "window";
  Watch watch;
  app.add_option("--host", host, "Server of the region list (host:port)")->required();
  app.add_option("--dir", dir, "Game directory (the current directory of the window)")->required();
  app.add_option("--mode", mode, "window, timer or empty")->check(CLI::IsMember({"window", "timer", "empty"}));
  app.add_option("--idle-seconds", watch.idleSeconds, "Idle period after the list is drawn");
  CLI11_PARSE(app, argc, argv);

  if (!uikit::Initialize()) {
    std::fprintf(stderr, "main_window_bench: no display\n");
    return 2;
  }
  if (mode == "empty") {
    EmptyWindow window(watch);
    window.DoModal();
    return 0;
  }
  const platform::Path directory = platform::PathFromUtf8(dir);
  platform::ChangeCurrentDirectory(directory);
  engine::TestServerFile testServers;
  engine::SessionContext session;
  session.transfer.startDirectory = directory;
  ui::MainWindowSetup setup;
  setup.directory = directory;
  setup.testServers = &testServers;
  setup.session = &session;
  setup.listServers = {platform::Utf8ToWide(host), platform::Utf8ToWide(host), engine::kRegionListFolder};
  BenchWindow window(std::move(setup), watch, mode == "timer");
  window.DoModal();
  return 0;
}
