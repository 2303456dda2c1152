// The progress window as the main window sees it: the main window asks for an IProgressWindow,
// the progress window itself knows nothing of the main window.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/application.h"
#include "ui/main/progress_port.h"
#include "ui/progress/download_dlg.h"

namespace launcher {

// Passes each IProgressWindow call straight to one owned ui::Download. The main window drives the
// download dialog through the interface alone and never sees its type.
class ProgressWindow : public ui::IProgressWindow {
 public:
  explicit ProgressWindow(app::AppContext& app) : download_(app) {}

  // The owner is handed through so that the download dialog runs modal above the main window.
  int RunModal(uikit::Dialog* owner) override { return download_.DoModal(owner); }
  void SetAllFrames(std::u16string_view text) override { download_.SetAllFrames(text); }
  // The animated line is the file progress line showing the default frame texts.
  void ShowAnimatedLine() override { download_.Progress().SetFrames(ui::DefaultProgressTexts().frames); }
  // The optional text, the counts and the setBar flag reach the dialog's progress part unchanged,
  // as in SetTotalProgress.
  void SetFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    download_.Progress().SetFileProgress(text, current, total, setBar);
  }
  void SetTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    download_.Progress().SetTotalProgress(text, current, total, setBar);
  }
  void EnableEnterGame() override { download_.EnableEnterGame(); }
  void AutoLaunch() override { download_.AutoLaunch(); }
  void HandOverToNewPatcher() override { download_.HandOverToNewPatcher(); }
  // The handler is moved into the dialog, which calls it with the new pause state.
  void SetPauseHandler(std::function<void(bool)> handler) override { download_.SetPauseHandler(std::move(handler)); }
  void SetDownloading(bool downloading) override { download_.SetDownloading(downloading); }
  void EndWithMessage(std::u16string text) override { download_.EndWithMessage(std::move(text)); }

 private:
  // Held by value, so the dialog lives exactly as long as this adapter.
  ui::Download download_;
};

}  // namespace launcher
