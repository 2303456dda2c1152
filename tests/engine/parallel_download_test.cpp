// A session's downloads of several files at once: the figures the owner sees add up over every
// transfer and never go back, a retry is shown while any file fails, a pause holds them all, and
// a further host takes over a file the patch server fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fetch_report.h"
#include "platform/text.h"
#include "session_fixture.h"

namespace engine {
namespace {

using enginetest::ItemSpec;
using testsupport::Fault;

class ParallelDownloadTest : public enginetest::SessionTest {
 protected:
  bool AnyTextHas(const std::string& kind, std::u16string_view part) const {
    const auto texts = listener.Texts(kind);
    return std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return t.find(part) != t.npos; });
  }
};

// Four files at once, the second and fourth slow: each report's plan bytes, each file's bytes and
// the file line's bytes for the same file only grow; the file line follows the first file that
// has not arrived and says how many others arrive with it.
TEST_F(ParallelDownloadTest, FiguresAddUpOverEveryTransferAndNeverGoBack) {
  const std::string part(393216, 'p');
  std::vector<ItemSpec> items;
  for (int i = 1; i <= 4; ++i) items.push_back(Publish(std::to_string(i) + ".dat", part));
  server.Script("/2.dat", Fault::Slow(32768, 60));
  server.Script("/4.dat", Fault::Slow(32768, 40));
  PublishUpdate(items);
  auto session = MakeSession();
  RunToEnd(*session);
  ASSERT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);

  const auto downloads = listener.Downloads();
  ASSERT_GE(downloads.size(), 3u);
  for (std::size_t i = 1; i < downloads.size(); ++i) {
    const auto& before = downloads[i - 1];
    const auto& now = downloads[i];
    EXPECT_GE(now.planBytesFetched, before.planBytesFetched) << "report " << i;
    if (now.file == before.file) {
      EXPECT_GE(now.fileBytes, before.fileBytes) << "report " << i;
    }
    EXPECT_GE(now.file, before.file) << "the file line moves on, never back";
    ASSERT_EQ(now.files.size(), 4u);
    for (std::size_t f = 0; f < 4; ++f) {
      EXPECT_GE(now.files[f].bytes, before.files[f].bytes) << "report " << i << ", file " << f;
      EXPECT_TRUE(!before.files[f].arrived || now.files[f].arrived);
    }
  }
  const auto& last = downloads.back();
  EXPECT_TRUE(last.complete);
  EXPECT_EQ(last.planBytesFetched, 4 * part.size());
  EXPECT_TRUE(std::all_of(last.files.begin(), last.files.end(), [](const auto& f) { return f.arrived; }));
  EXPECT_TRUE(AnyTextHas("total", u"总进度( 4/4 )"));
  EXPECT_TRUE(AnyTextHas("file", u"K/384K)  另 ")) << "several files at once are said to arrive together";
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Read(std::to_string(i) + ".dat"), part);
}

// Two files busy at once: the retry line counts both while both fail, stays while either does,
// and goes once both have arrived.
TEST_F(ParallelDownloadTest, TheRetryLineStandsForEveryFileThatFails) {
  PublishUpdate({Publish("a.dat", std::string(5000, 'a')), Publish("b.dat", std::string(6000, 'b'))});
  server.Script("/a.dat", Fault::Status(503), 10);
  server.Script("/b.dat", Fault::Status(503), 5);
  auto session = MakeSession();
  SessionTiming timing = Timing();
  timing.transfer.retryBackoffFirstMs = 150;
  timing.transfer.retryBackoffMaxMs = 300;
  session->SetTiming(timing);
  RunToEnd(*session);
  ASSERT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);

  const auto notices = listener.Texts("notice");
  ASSERT_FALSE(notices.empty());
  EXPECT_TRUE(AnyTextHas("notice", u"个文件）")) << "both files fail at once";
  // Once empty (no file failing), no retry notice comes back: the second file's success did not
  // clear the line while the first still failed.
  const auto firstEmpty = std::find(notices.begin(), notices.end(), std::u16string());
  ASSERT_NE(firstEmpty, notices.end());
  EXPECT_TRUE(std::all_of(firstEmpty, notices.end(), [](const std::u16string& t) { return t.empty(); }))
      << platform::WideToUtf8(notices.back());
  EXPECT_EQ(Read("a.dat"), std::string(5000, 'a'));
}

// Paused, the session shows so and takes no byte more; continued, the update ends.
TEST_F(ParallelDownloadTest, PauseHoldsEveryDownloadUntilContinued) {
  const std::string big(6 << 20, 'g');
  PublishUpdate({Publish("big.dat", big), Publish("other.dat", big)});
  server.Script("/big.dat", Fault::Slow(65536, 20));
  server.Script("/other.dat", Fault::Slow(65536, 20));
  auto session = MakeSession();
  session->Start();
  for (int i = 0; i < 6000 && session->DownloadedPlanBytes().value_or(0) < (512u << 10); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session->SetPaused(true);
  for (int i = 0; i < 600 && !AnyTextHas("notice", kPausedNotice); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(AnyTextHas("notice", kPausedNotice));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // what was under way lands
  EXPECT_EQ(listener.Texts("file").back().find(u"KB/s"), std::u16string::npos) << "no stale speed while held";
  const auto held = session->DownloadedPlanBytes();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(session->DownloadedPlanBytes(), held);
  EXPECT_LT(held.value_or(0), 2 * big.size());
  session->SetPaused(false);
  for (int i = 0; i < 6000 && !session->HasEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  session->Join();

  EXPECT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
  EXPECT_TRUE(listener.Texts("notice").back().empty()) << "the pause notice goes when the downloads go on";
  EXPECT_EQ(server.RequestCount("/big.dat"), 1);
  EXPECT_EQ(server.RequestCount("/other.dat"), 1);
}

// The server record's further hosts reach the downloads: a file the patch server keeps failing
// comes from the next host.
TEST_F(ParallelDownloadTest, AFurtherHostServesAFileThePatchServerFails) {
  testsupport::TestHttpServer mirror;
  const std::string bytes(70000, 'm');
  mirror.AddFile("/far.dat", bytes);
  PublishUpdate({Publish("near.dat", "near"), Publish("far.dat", bytes)});
  server.Script("/far.dat", Fault::Status(502), 1000);
  auto session = MakeSession();
  serverdir::ServerState record;
  record.patchMirrors = {mirror.Host16()};
  session->SetServer(record);
  RunToEnd(*session);

  EXPECT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
  EXPECT_EQ(Read("far.dat"), bytes);
  EXPECT_EQ(server.RequestCount("/far.dat"), 1);
  EXPECT_EQ(mirror.RequestCount("/far.dat"), 1);
  EXPECT_EQ(mirror.RequestCount("/near.dat"), 0);
}

}  // namespace
}  // namespace engine
