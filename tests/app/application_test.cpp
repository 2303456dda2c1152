#include "app/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

// Plays the windows: records what start-up showed and ran, in order.
class RecordingUi : public app::IStartupUi {
 public:
  // Kept as UTF-8 so that events compares with plain strings.
  void ShowMessage(std::u16string_view text) override { events.push_back("message " + platform::WideToUtf8(text)); }
  bool RunAgreement(const app::AppContext&) override {
    events.push_back("agreement");
    return accept;
  }
  void RunMainWindow(app::AppContext& app) override {
    events.push_back("main window");
    if (mainWindow) mainWindow(app);
  }
  // Spins until done() is true, counting each turn; the session-thread test waits for that count
  // to reach 100.
  void WaitUntil(const std::function<bool()>& done) override {
    events.push_back("wait");
    while (!done()) {
      ++waitTurns;  // a window system would handle its events here
      std::this_thread::yield();
    }
  }

  bool accept = true;
  std::function<void(app::AppContext&)> mainWindow;
  std::vector<std::string> events;
  // Atomic because the session thread in the last test reads it while this thread increments it.
  std::atomic<int> waitTurns{0};
};

class InitInstanceTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    testsupport::SetEnvironment("XDG_RUNTIME_DIR", dir());  // this test's own mutexes
  }
  int Run(std::vector<std::u16string> arguments = {}) {
    // Argument 0 is the program's own path, placed in the sandbox folder.
    arguments.insert(arguments.begin(), platform::PathToWide(dir() / "vovUdede.exe"));
    return app::InitInstance(arguments, app_, ui_);
  }
  // True only when no one else holds the instance mutex, since a second InstanceMutex could take
  // it.
  bool MutexFree() {
    app::InstanceMutex probe;
    return probe.Acquire();
  }
  app::AppContext app_;
  RecordingUi ui_;
};

TEST_F(InitInstanceTest, AcceptedAgreementRunsTheMainWindowThenReleasesTheInstance) {
  // Four zero bytes form the list file; the -CreateTestServerFile test shows that the switch
  // writes exactly these bytes.
  Write("TestServer.dat", std::string(4, '\0'));
  ui_.mainWindow = [this](app::AppContext& app) {
    EXPECT_EQ(app.startDirectory, dir());
    EXPECT_EQ(app.session.transfer.startDirectory, dir());
    EXPECT_TRUE(app.instanceMutex.held());
    // While the main window runs, this start still holds the mutex and a second holder is refused.
    EXPECT_FALSE(MutexFree());
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"agreement", "main window", "wait"}));
  // Once Run has returned, the mutex is free again.
  EXPECT_TRUE(MutexFree());
}

TEST_F(InitInstanceTest, CancelledAgreementEndsWithoutTheMainWindow) {
  Write("TestServer.dat", std::string(4, '\0'));
  ui_.accept = false;
  EXPECT_EQ(Run(), 0);
  // Neither the main window nor the wait follows a refusal.
  EXPECT_EQ(ui_.events, std::vector<std::string>{"agreement"});
}

TEST_F(InitInstanceTest, RefusedStartsShowTheirMessageAndNothingElse) {
  // A missing list gives the broken-configuration message; a held mutex gives the already-running
  // message, and neither reaches the agreement.
  EXPECT_EQ(Run(), 0);  // no TestServer.dat
  EXPECT_EQ(ui_.events, std::vector<std::string>{"message " + platform::WideToUtf8(app::BrokenConfigurationMessage())});

  Write("TestServer.dat", std::string(4, '\0'));
  app::InstanceMutex other;
  ASSERT_TRUE(other.Acquire());
  ui_.events.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ui_.events, std::vector<std::string>{"message " + platform::WideToUtf8(app::kAlreadyRunningMessage)});
}

TEST_F(InitInstanceTest, SwitchCreatesTheListBeforeItIsLoaded) {
  EXPECT_EQ(Run({u"-CreateTestServerFile"}), 0);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"agreement", "main window", "wait"}));
  // The list written by the switch is the empty four-byte one, and the start goes on to the main
  // window.
  EXPECT_EQ(Read("TestServer.dat"), std::string(4, '\0'));
}

// A session thread that ends only after the windows have answered once more (as one that shows a
// last message would) is waited for, and the wait keeps the windows answering meanwhile.
TEST_F(InitInstanceTest, WaitsForTheSessionThreadWhileTheWindowsAnswer) {
  Write("TestServer.dat", std::string(4, '\0'));
  std::atomic<bool> locked{false};
  std::atomic<bool> left{false};
  std::thread session;
  // The main window returns only after the thread holds sessionLock, so the wait that follows
  // starts while the lock is still taken.
  ui_.mainWindow = [&](app::AppContext& app) {
    session = std::thread([&] {
      std::lock_guard<std::mutex> hold(app.session.sessionLock);
      locked = true;
      while (ui_.waitTurns < 100) std::this_thread::yield();
      left = true;
    });
    while (!locked) std::this_thread::yield();
  };
  EXPECT_EQ(Run(), 0);
  // left is set before the lock is let go, so it is true here only if Run waited for the thread.
  EXPECT_TRUE(left);
  EXPECT_GE(ui_.waitTurns, 100);
  // A std::thread that is still joinable when destroyed calls std::terminate, so it is joined even
  // after it has finished.
  session.join();
}

}  // namespace
