// Files that do not arrive: a server that is busy or down is asked again after growing pauses and
// the update completes by itself; an answer that asking again will not change, or a game folder
// that cannot be written, ends the session as failed, naming the file and why, with nothing lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/text.h"
#include "platform/path_text.h"
#include "session_fixture.h"
#include "signing/trust_anchor.h"
#include "signing/release_manifest.h"
#include "support/system_text.h"

namespace engine {
namespace {

using enginetest::Event;
using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using testsupport::Fault;

class FetchFailureTest : public enginetest::SessionTest {
 protected:
  // A session whose retries pause as given.
  std::unique_ptr<PatchSession> MakeSessionPausing(std::uint32_t firstMs, std::uint32_t maxMs) {
    auto session = MakeSession();
    SessionTiming timing;
    timing.repeatPauseMs = 20;
    timing.transfer.stallTimeoutMs = 5000;
    timing.transfer.retryBackoffFirstMs = firstMs;
    timing.transfer.retryBackoffMaxMs = maxMs;
    timing.transfer.refusedRetryWindowMs = 300;
    session->SetTiming(timing);
    return session;
  }
  bool Contains(const std::vector<std::u16string>& texts, std::u16string_view text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::string Address(const std::string& path) const { return "http://" + server.Host() + path; }
};

// Missing, gone or forbidden: asked again a few times over the refused window, then the update
// fails with the file and the server's answer.
TEST_F(FetchFailureTest, AListedFileTheServerRefusesEndsTheUpdateNamingIt) {
  for (const int status : {404, 410, 403}) {
    SCOPED_TRACE(status);
    const std::string name = "bin/missing" + std::to_string(status) + ".dat";
    PublishUpdate({{name, 100}});
    server.Script("/" + name, Fault::Status(status), 1000);
    auto session = MakeSession();
    RunToEnd(*session);

    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorFileRefused});
    EXPECT_TRUE(Contains(listener.Texts("file"),
                         platform::Utf8ToWide(name) + u"：服务器回答 " + platform::Utf8ToWide(std::to_string(status))));
    EXPECT_EQ(FailureText(*session), "status " + std::to_string(status) + " from " + Address("/" + name));
    EXPECT_GE(server.RequestCount("/" + name), 2);  // a mirror being switched gets its chance
    EXPECT_LE(server.RequestCount("/" + name), 5);
    EXPECT_EQ(InstalledVersion(), 7u);
    listener.Clear();
  }
}

TEST_F(FetchFailureTest, NothingFetchedIsLostAndTheNextRunResumes) {
  const std::string first(50000, 'a');
  PublishUpdate({Publish("first.dat", first), {"second.dat", 5}});
  auto failing = MakeSession();
  RunToEnd(*failing);
  ASSERT_EQ(failing->Result(), SessionResult::kFailed);
  EXPECT_EQ(Read("first.dat.p"), first);
  EXPECT_TRUE(Exists("download.ifo"));

  Serve("second.dat", "fixed");  // the publisher mends the tree
  auto next = MakeSession();
  RunToEnd(*next);

  EXPECT_EQ(next->Result(), SessionResult::kUpdated);
  EXPECT_EQ(server.RequestCount("/first.dat"), 1);  // not fetched again
  EXPECT_EQ(Read("first.dat"), first);
  EXPECT_EQ(Read("second.dat"), "fixed");
  EXPECT_EQ(InstalledVersion(), 9u);
}

// A server that is busy, or down for a while, is asked again with growing pauses, and the player
// is told so; the update completes by itself and the notice goes once the file arrives.
TEST_F(FetchFailureTest, APassingFailureIsAskedAgainUntilTheUpdateCompletes) {
  struct Case {
    const char* name;
    Fault fault;
    int times;
    std::u16string notice;
  };
  const Case cases[] = {
      {"busy five times", Fault::Status(503), 5, u"服务器回答 503"},
      {"refusing connections", Fault::GoDown(2000), 1, u"更新服务器无响应或连接中断"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("file") + std::to_string(&c - cases) + ".dat";
    PublishUpdate({Publish(name, "content of " + name)});
    server.Script("/" + name, c.fault, c.times);
    auto session = MakeSessionPausing(100, 400);
    RunToEnd(*session);

    EXPECT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
    EXPECT_TRUE(listener.Errors().empty());
    EXPECT_EQ(Read(platform::PathFromUtf8(name)), "content of " + name);
    const auto notices = listener.Texts("notice");
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.front().rfind(u"正在重试（第 ", 0), 0u) << platform::WideToUtf8(notices.front());
    EXPECT_NE(notices.front().find(c.notice), std::u16string::npos) << platform::WideToUtf8(notices.front());
    EXPECT_TRUE(notices.back().empty()) << "the retry notice stays after the file arrived";
    listener.Clear();
  }
  // The five busy answers came with pauses of at least 100, 200, 400, 400, 400 ms between them.
  const auto requests = server.Requests();
  std::vector<std::chrono::steady_clock::time_point> times;
  for (const auto& request : requests) {
    if (request.path == "/file0.dat") times.push_back(request.at);
  }
  ASSERT_EQ(times.size(), 6u);
  const int least[] = {100, 200, 400, 400, 400};
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(least[i - 1])) << "pause " << i;
  }
}

// 退出 while a file is being asked again: the session ends at once, not after the pause.
TEST_F(FetchFailureTest, AStopDuringTheRetriesEndsTheSessionAtOnce) {
  for (const std::string path : {"/plan.dat", "/patchinfo.pfo"}) {
    SCOPED_TRACE(path);
    testsupport::TestHttpServer own;
    own.AddFile("/patchver.ini", enginetest::PatchVersionIni("8,12,22,15", "AutoPatch.exe"));
    own.AddFile("/patchinfo.pfo", PatchInfoBytes({{7, {{"plan.dat", 4}}}, {9, {}}}));
    own.AddFile("/plan.dat", "plan");
    own.Script(path, Fault::Status(503), 1000);
    SetInstalledVersion(7);
    auto session = MakeSessionPausing(600000, 600000);
    session->SetPatchServer(own.Host16());
    session->Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.Texts("notice").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(listener.Texts("notice").empty());

    session->SetFinished(1);
    auto joined = std::async(std::launch::async, [&] { session->Join(); });

    EXPECT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "still in the pause";
    joined.wait();
    EXPECT_EQ(own.RequestCount(path), 1);
    listener.Clear();
  }
}

// patchver.ini and patchinfo.pfo follow the rule of the plan's files; a server without the
// signed manifest, or with one far over its size, is asked for it once.
TEST_F(FetchFailureTest, SmallFilesFollowTheSameRule) {
  struct Case {
    const char* path;
    bool signedRelease;
    std::size_t oversizedBytes;  // 0: the file answers 404
    unsigned error;
    int leastRequests;
    int mostRequests;
  };
  const Case cases[] = {
      {"/patchver.ini", false, 0, kErrorFileRefused, 2, 5},
      {"/patchinfo.pfo", false, 0, kErrorFileRefused, 2, 5},
      {"/release.sig", true, 0, kErrorReleaseNotSigned, 1, 1},
      {"/release.sig", true, 40u << 20, kErrorReleaseNotSigned, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.oversizedBytes ? " oversized" : " missing"));
    testsupport::TestHttpServer own;
    own.AddFile("/patchver.ini", enginetest::PatchVersionIni("8,12,22,15", "AutoPatch.exe"));
    own.AddFile("/patchinfo.pfo", PatchInfoBytes({{7, {}}, {9, {}}}));
    if (c.oversizedBytes) {
      own.AddFile(c.path, std::string(c.oversizedBytes, 's'));
    } else {
      own.Script(c.path, Fault::Status(404), 1000);
    }
    SetInstalledVersion(7);
    auto session = MakeSession();
    session->SetPatchServer(own.Host16());
    if (c.signedRelease) {
      signing::PublicKey publicKey{};
      signing::SecretKey secretKey{};
      ASSERT_TRUE(signing::GenerateKeyPair(publicKey, secretKey));
      session->SetTrustAnchor(signing::TrustAnchor::ReleaseKey(publicKey));
    }
    RunToEnd(*session);

    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(listener.Errors(), std::vector<unsigned>{c.error});
    EXPECT_GE(own.RequestCount(c.path), c.leastRequests);
    EXPECT_LE(own.RequestCount(c.path), c.mostRequests);
    // The server counts a body before it goes and takes it back once the send fails; stopped, it
    // has finished with every connection, so the count is final.
    own.Stop();
    EXPECT_LT(own.BodyBytesSent(), 20u << 20) << "read to its end";
    listener.Clear();
  }
}

// A write that fails ends the update within seconds with the error and its cause, and no
// request is repeated for it.
TEST_F(FetchFailureTest, AFolderThatCannotBeWrittenEndsTheUpdateWithTheCause) {
  struct Case {
    const char* name;
    std::function<void()> obstacle;
    std::string item;
    unsigned error;
    std::u16string detail;
  };
  const Case cases[] = {
      {"a file where the folder should be", [&] { Write("bin", "in the way"); }, "bin/a.dat", kErrorCannotOpenFile,
       testsupport::NativeName(u"bin/a.dat.p") + u"：" +
           platform::Utf8ToWide(testsupport::CauseText(testsupport::Cause::kNotADirectory))},
#ifndef _WIN32
      // Linux only: /dev/full, a device that is always full, stands in for a full disk; Windows has none.
      {"a full disk",
       [&] { std::filesystem::create_symlink("/dev/full", dir() / "full.dat.p"); }, "full.dat", kErrorDiskFull,
       u"full.dat.p：硬盘容量不足"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.obstacle();
    PublishUpdate({Publish(c.item, std::string(30000, 'x'))});
    auto session = MakeSession();
    RunToEnd(*session);

    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(listener.Errors(), std::vector<unsigned>{c.error});
    EXPECT_TRUE(Contains(listener.Texts("file"), c.detail)) << platform::WideToUtf8(listener.Texts("file").back());
    EXPECT_LE(server.RequestCount("/" + c.item), 1);
    listener.Clear();
  }
}

// The speed shown is what this run received over the time it took, not what an earlier run
// had fetched already.
TEST_F(FetchFailureTest, TheSpeedAfterAResumeCountsOnlyThisRun) {
  const std::string body(1004096, 'r');
  PublishUpdate({Publish("big.dat", body)});
  Write("big.dat.p", body.substr(0, 1000000));
  WriteResumeFile(9, {{"big.dat", 1000000, static_cast<std::uint32_t>(body.size()), 0}});
  server.Script("/big.dat", Fault::Slow(1024, 100));  // 4096 bytes left: at least 300 ms
  auto session = MakeSession();
  RunToEnd(*session);

  ASSERT_EQ(session->Result(), SessionResult::kUpdated);
  std::u16string last;
  for (const auto& text : listener.Texts("file")) {
    if (text.find(u"KB/s") != std::u16string::npos) last = text;
  }
  const std::size_t end = last.find(u"KB/s");
  const std::size_t start = last.find_last_of(u' ', end) + 1;
  const int speed = std::stoi(platform::WideToUtf8(last.substr(start, end - start)));
  EXPECT_LT(speed, 50) << platform::WideToUtf8(last);  // 4 KB in 0.3 s or more, not 1 MB
}

// An error line stays only while its work is held up: once that work goes on, the animated line
// returns.
TEST_F(FetchFailureTest, AnErrorLineIsClearedWhenTheWorkGoesOn) {
  PublishUpdate({Publish("a.dat", "AAAA")});
  server.Script("/patchinfo.pfo", Fault::Status(503), 10);  // one round of attempts fails
  auto session = MakeSession();
  RunToEnd(*session);

  ASSERT_EQ(session->Result(), SessionResult::kUpdated);
  EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorBadPatchInfo});
  const auto events = listener.Events();
  const auto error = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.kind == "error"; });
  const auto cleared = std::find_if(error, events.end(), [](const Event& e) { return e.kind == "notice"; });
  ASSERT_NE(cleared, events.end());
  EXPECT_TRUE(cleared->text.empty());
}

}  // namespace
}  // namespace engine
