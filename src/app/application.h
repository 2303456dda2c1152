// The application object: what the whole program shares (the start directory, the instance
// mutex, the test-server list, the session context) and the start-up sequence that runs the
// agreement and the main window. The windows come in through IStartupUi, so the sequence is
// tested without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/instance_mutex.h"
#include "engine/patch_session.h"
#include "engine/test_server_file.h"
#include "platform/files.h"
#include "platform/named_mutex.h"

namespace app {

// The caption of the patcher's message boxes.
inline constexpr char16_t kApplicationName[] = u"Fernwick";

struct AppContext {
  platform::Path startDirectory;  // every local file of the patcher lies here
  InstanceMutex instanceMutex;
  engine::TestServerFile testServers;
  engine::SessionContext session;  // its sessionLock is held by a running session thread
  // Held from the hand-over to a newly downloaded patcher until this process ends, so the new
  // one waits for this one to be gone before it takes the program's place.
  std::unique_ptr<platform::NamedMutex> handingOver;
};

class IStartupUi {
 public:
  virtual ~IStartupUi() = default;
  // A message box with the application's name as caption; returns when it is closed.
  virtual void ShowMessage(std::u16string_view text) = 0;
  // The user agreement; true when accepted.
  virtual bool RunAgreement(const AppContext& app) = 0;
  // The main window, modal; returns when it has closed and its session has been told to stop.
  virtual void RunMainWindow(AppContext& app) = 0;
  // Keeps the windows answering until `done` is true (a session thread may still be waiting
  // for a window while it ends).
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
};

// The start-up sequence: single instance, start directory, a pending self-replacement, the
// command line, the test-server list, the agreement, the main window, and at the end the wait
// for the session thread. arguments[0] is the program path. Returns the exit code.
int InitInstance(const std::vector<std::u16string>& arguments, AppContext& app, IStartupUi& ui);

}  // namespace app
