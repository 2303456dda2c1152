// The owner's thread and a running session: the owner may call every setter at any time (the
// main window sets the server on every entry, also while a session runs); the running session
// keeps the configuration it started with and the next session takes the new one. scripts/test
// runs this binary under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/text.h"
#include "session_fixture.h"

namespace engine {
namespace {

using enginetest::PatchInfoBytes;

class SessionThreadsTest : public enginetest::SessionTest {
 protected:
  // Waits for the condition, with a generous deadline; false when it never held.
  static bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

// What every owner does (the main window, patchctl, the tests): start, watch or wait for the
// end, stop, join. A session that reaches its end by itself has ended without being stopped; one
// held in its downloads runs until it is stopped, and has ended before anybody joins it.
TEST_F(SessionThreadsTest, OwnerStartsWatchesStopsAndJoinsASession) {
  Serve("a.dat", "AAAA");
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", 4}}}, {9, {}}}));
  SetInstalledVersion(9);
  auto session = MakeSession();
  EXPECT_TRUE(session->HasEnded()) << "nothing started yet";

  session->Start();
  ASSERT_TRUE(session->WaitForEnd(60000)) << "a current game ends the session by itself";
  EXPECT_TRUE(session->HasEnded());
  EXPECT_EQ(session->Result(), SessionResult::kCurrent);
  session->Join();

  server.Script("/a.dat", testsupport::Fault::Stall(2), 1000);
  SetInstalledVersion(7);
  session->Start();
  EXPECT_FALSE(session->HasEnded()) << "running from the moment Start returns";
  ASSERT_TRUE(Eventually([&] { return session->DownloadedPlanBytes().has_value(); }));
  EXPECT_FALSE(session->HasEnded()) << "a held download keeps the session running";
  EXPECT_FALSE(session->WaitForEnd(20)) << "a wait for the end of a held session times out";
  session->Stop();
  ASSERT_TRUE(session->WaitForEnd(60000)) << "a stopped session ends without a join";
  EXPECT_EQ(session->Result(), SessionResult::kStopped);
  session->Join();
  EXPECT_TRUE(session->HasEnded());
}

TEST_F(SessionThreadsTest, SettersDuringASessionChangeOnlyTheNextSession) {
  const std::string content(400000, 'a');
  Serve("a.dat", content);
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", static_cast<std::uint32_t>(content.size())}}}, {9, {}}}));
  server.Script("/a.dat", testsupport::Fault::Slow(16384, 5), 1);  // a download the owner can meet
  SetInstalledVersion(7);
  testsupport::TestHttpServer closed;
  const std::u16string elsewhere = closed.Host16();
  closed.Stop();

  auto session = MakeSession();
  session->Start();
  std::atomic<bool> ownerDone{false};
  int rounds = 0;
  std::thread owner([&] {
    serverdir::ServerState chosen;
    chosen.standbyPatchServer = elsewhere;
    while (!ownerDone) {
      session->SetPatchServer(elsewhere);
      session->SetPatchDirectory(u"elsewhere");
      session->SetServer(chosen);
      session->SetStandbyPatchServer(elsewhere);
      session->SetUseStandby(1);
      session->SetPort(80);
      session->SetTiming(SessionTiming{});
      session->SetListener(&listener);
      session->SetDisplay(&listener);
      (void)session->State(), (void)session->SubState(), (void)session->IsRunning();
      (void)session->DownloadedPlanBytes(), (void)session->Result(), (void)session->FirstFailure();
      (void)session->CurrentVersion(), (void)session->TargetVersion();
      ++rounds;
      std::this_thread::yield();
    }
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (session->Result() == SessionResult::kNone && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session->Join();
  ownerDone = true;
  owner.join();

  EXPECT_GT(rounds, 0);
  EXPECT_EQ(session->Result(), SessionResult::kUpdated);
  EXPECT_EQ(Read("a.dat"), content);
  EXPECT_EQ(server.RequestCount("/elsewhere/patchinfo.pfo"), 0);

  session->Start();  // the next session: the server the owner set last
  session->Join();
  EXPECT_EQ(session->Result(), SessionResult::kNoConnection);
  EXPECT_EQ(session->FirstFailure()->Text(), "cannot connect to " + platform::WideToUtf8(elsewhere));
}

}  // namespace
}  // namespace engine
