/*
 * Carries out the start-up's requests for windows in the launcher program. Message boxes have no
 * owner window. The licence dialog decides the agreement. The main patch dialog gets factories for
 * the progress window and the splash. The final wait keeps pumping the UI so that open windows
 * keep answering.
 */
#include "launcher/launcher_ui.h"

#include "launcher/progress_window.h"
#include "ui/dialogs/licence_dlg.h"
#include "ui/dialogs/loading_dlg.h"
#include "ui/main/auto_patch_dlg.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace launcher {

void LauncherUi::ShowMessage(std::u16string_view text) { uikit::ShowMessageBox(nullptr, text, app::kApplicationName); }

bool LauncherUi::RunAgreement(const app::AppContext& app) {
  ui::CLicenceDlg agreement(app.startDirectory);
  // The agreement counts as accepted only when the dialog ends with OK; any other way of closing
  // it is a refusal.
  return agreement.DoModal() == uikit::kIdOk;
}

void LauncherUi::RunMainWindow(app::AppContext& app) {
  ui::MainWindowSetup setup;
  setup.directory = app.startDirectory;
  setup.testServers = &app.testServers;
  setup.session = &app.session;
  // The factory captures the context by reference, so the context must outlive every progress
  // window the main dialog makes.
  setup.makeProgressWindow = [&app] { return std::make_unique<ProgressWindow>(app); };
  setup.makeSplash = [] { return std::make_unique<ui::CLoadingDlg>(); };
  ui::CAutoPatchDlg mainWindow(std::move(setup));
  mainWindow.DoModal();
}

void LauncherUi::WaitUntil(const std::function<bool()>& done) {
  // Each call pumps for a bounded round, and the loop repeats until it reports that done holds.
  while (!uikit::PumpUntil(done, 1000)) {
  }
}

}  // namespace launcher
