// The progress window: the animated message line, the file and total lines with their bitmap
// bars, and the enter-game, pause and exit buttons. The session's threads write what it shows into
// its ProgressState; the window repaints from a timer when something changed. The launch after
// the session, and the hand-over to a newly downloaded patcher, are posted to the window
// (uikit::Dialog::Post) whichever thread asks for them: each runs once the window is up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/game_launch.h"
#include "ui/progress/bmp_prog_ctrl.h"
#include "ui/progress/progress_layout.h"
#include "ui/progress/progress_state.h"
#include "ui/skin/skin_button.h"
#include "uikit/dialog.h"

namespace ui {

class Download : public uikit::Dialog {
 public:
  // Controls and timers.
  static constexpr int kProgressEnterGameButton = 1007;
  static constexpr int kProgressExitButton = 1011;
  static constexpr int kProgressPauseButton = 1012;
  static constexpr int kFileBar = 1019;
  static constexpr int kTotalBar = 1020;
  static constexpr int kFrameTimer = 1;    // the next frame of the animated line, every second
  static constexpr int kRepaintTimer = 2;  // a repaint when something changed, every 50 ms

  explicit Download(app::AppContext& app);
  ~Download() override;

  // What the session's threads write (any thread).
  ProgressState& Progress() { return state_; }
  // All four frames of the animated line (the final text, an error, the unpacking text).
  void SetAllFrames(std::u16string_view text);
  // Any thread: the session has ended, the player may start the game.
  void EnableEnterGame();
  // Any thread: the game is current; the launch runs without a click, then the window ends.
  void AutoLaunch();
  // Any thread: a new patcher is on disk; it is started to take this one's place and the
  // window ends.
  void HandOverToNewPatcher();
  // What the pause control does: called on the UI thread with true when the player pauses the
  // downloads, false when they go on. Set before the window runs.
  void SetPauseHandler(std::function<void(bool paused)> handler) { pauseHandler_ = std::move(handler); }
  // Any thread: the downloads run, and the pause control is offered, or they do not.
  void SetDownloading(bool downloading);
  // Any thread: the work has ended; a box with the text, owned by this window, then the window
  // ends (the launcher goes on).
  void EndWithMessage(std::u16string text);
  bool IsPaused() const { return paused_; }

  // nullopt when the installed version equals the entered server's, otherwise the refusal.
  std::optional<std::u16string> CheckServerVersion() const;
  // 1 when the gate refuses; its message has been shown in a box owned by this window.
  int IsVersionBlocked();

 protected:
  bool OnInitDialog() override;
  bool OnEraseBkgnd(uikit::Dc& dc) override;
  void OnPaint(uikit::Dc& dc) override;
  void OnTimer(int id) override;
  void OnCommand(int id) override;

 private:
  void OnEnterGame();
  void Launch();
  void TogglePause();
  // Takes the state's news and marks the parts of the window it changes.
  void Refresh();
  void Paint(uikit::Dc& dc);
  void PlaceControls();
  void DrawTexts(uikit::Dc& dc) const;
  void UpdateBar(CBmpProgCtrl& bar, double fraction);
  app::LaunchContext LaunchContextFor();

  app::AppContext& app_;
  ProgressState state_;
  uikit::Bitmap background_;
  uikit::Bitmap picture_;  // the window as composed before it is copied to the screen
  ShownLines shown_;       // the texts as the window shows them
  CBmpProgCtrl fileBar_;
  CBmpProgCtrl totalBar_;
  CSkinButton enterGame_;
  CSkinButton exit_;
  CSkinButton pause_;
  std::function<void(bool)> pauseHandler_;
  bool paused_ = false;
  int frameIndex_ = 0;
  std::uint64_t paintedGeneration_ = UINT64_MAX;
  int paintedFrame_ = -1;
  bool launching_ = false;
};

}  // namespace ui
