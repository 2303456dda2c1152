/*
 * Runs the patcher's start-up for the whole program. It records the start directory both for the
 * application and for the session's transfers, lets RunStartup take the instance mutex and load
 * the test list, then drives the agreement and the main window through IStartupUi. Only once the
 * session thread has let go of its lock is the instance mutex given up, so a new patcher cannot
 * start while the old session still runs.
 */
#include "app/application.h"

#include <mutex>

#include "app/startup.h"

namespace app {
namespace {

// Free once the session thread has left: it holds the lock for its whole run.
bool SessionThreadGone(engine::SessionContext& session) {
  // try_to_lock never blocks the window loop; a probe that does get the lock drops it again as it
  // goes out of scope, so the check itself holds nothing.
  std::unique_lock<std::mutex> probe(session.sessionLock, std::try_to_lock);
  return probe.owns_lock();
}

}  // namespace

int InitInstance(const std::vector<std::u16string>& arguments, AppContext& app, IStartupUi& ui) {
  app.startDirectory = StartDirectory();
  app.session.transfer.startDirectory = app.startDirectory;
  switch (RunStartup(arguments, app.startDirectory, app.instanceMutex, app.testServers)) {
    case StartupResult::AlreadyRunning:
      ui.ShowMessage(kAlreadyRunningMessage);
      return 0;
    case StartupResult::BrokenTestList:
      ui.ShowMessage(BrokenConfigurationMessage());
      app.instanceMutex.Release();
      return 0;
    case StartupResult::Continue:
      break;
  }
  if (ui.RunAgreement(app)) {
    ui.RunMainWindow(app);
    // WaitUntil keeps polling this predicate, so windows the ending session thread still needs
    // keep answering.
    ui.WaitUntil([&app] { return SessionThreadGone(app.session); });
  }
  app.instanceMutex.Release();
  return 0;
}

}  // namespace app
