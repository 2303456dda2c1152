// What the main window needs of the progress window that it runs after the player has entered
// a server. The session's threads call every operation but RunModal; implementations store
// what they get under a lock or post it to the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace uikit {
class Dialog;
}

namespace ui {

class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  // UI thread: shows the window modally; returns when it has closed.
  virtual int RunModal(uikit::Dialog* owner) = 0;

  // The animated line's four frames (the end text, an error, the unpacking text).
  virtual void SetAllFrames(std::u16string_view text) = 0;
  // The animated line again ("正在下载补丁" with its dots), after a notice or an error that the
  // work has got past.
  virtual void ShowAnimatedLine() = 0;
  virtual void SetFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) = 0;
  virtual void SetTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) = 0;
  // The session has ended: the player may start the game.
  virtual void EnableEnterGame() = 0;
  // The game is current: the launch runs without a click.
  virtual void AutoLaunch() = 0;
  // A new patcher executable is on disk: it takes this one's place.
  virtual void HandOverToNewPatcher() = 0;
  // UI thread, before RunModal: what the pause control does (true: hold the downloads).
  virtual void SetPauseHandler(std::function<void(bool paused)> handler) = 0;
  // The downloads run (the pause control is offered) or not.
  virtual void SetDownloading(bool downloading) = 0;
  // The work has ended: a box with the text, owned by the window, then the window closes.
  virtual void EndWithMessage(std::u16string text) = 0;
};

}  // namespace ui
