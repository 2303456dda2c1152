// CHttp::DownloadFile called directly (no resume record), against the in-process server.
#include <gtest/gtest.h>

#include <vector>

#include "net/transfer_fixture.h"
#include "platform/path_text.h"
#include "support/system_text.h"

namespace net {
namespace {

using testsupport::Fault;

// Adds nothing to TransferTest: every case uses its client, its in-process server and its sandbox
// directory as they are.
class DirectDownload : public TransferTest {};

// The raw request must equal the fixed header block exactly, so any added, missing or reordered
// header fails the test. With no resume record, a direct call must leave no download.ifo behind.
TEST_F(DirectDownload, PutsExactlyTheFixedHeaderBlockOnTheWire) {
  const std::string body = PatternBytes(50000);
  server_.AddFile("/dir/a.zip", body);
  std::u16string url = Url("/dir/a.zip");

  ASSERT_EQ(http_.DownloadFile(url, Local("a.zip.p")), 1);

  ASSERT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(server_.Requests()[0].raw, ExpectedRequest("/dir/a.zip", server_.Host()));
  EXPECT_EQ(Read("a.zip.p"), body);
  EXPECT_EQ(http_.GetDownloadedBytes(), body.size());
  EXPECT_EQ(http_.GetProgressTotal(), 0u);  // only record keeping and the patcher set it
  EXPECT_FALSE(Exists("download.ifo"));
}

// The client hands back the context pointer given to SetProgressCallback, and Record casts it
// back. The log therefore has to outlive the DownloadFile call.
struct ProgressLog {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  static void Record(void* context, std::uint32_t done, std::uint32_t total) {
    static_cast<ProgressLog*>(context)->calls.emplace_back(done, total);
  }
};

TEST_F(DirectDownload, ReportsEveryChunkOfAtMost10240Bytes) {
  const std::string body = PatternBytes(300000);
  server_.AddFile("/big.bin", body);
  ProgressLog log;
  http_.SetProgressCallback(&ProgressLog::Record, &log);
  std::u16string url = Url("/big.bin");

  ASSERT_EQ(http_.DownloadFile(url, Local("big.bin")), 1);

  // With chunks of at most 10240 bytes, 300000 bytes need at least (300000 + 10239) / 10240 = 30
  // reports.
  ASSERT_GE(log.calls.size(), (body.size() + 10239) / 10240);
  std::uint32_t previous = 0;
  // Each report must move forward, by no more than one chunk, and must always carry the full size
  // as its total. The last report must land exactly on the body size.
  for (const auto& [done, total] : log.calls) {
    EXPECT_GT(done, previous);
    EXPECT_LE(done - previous, 10240u);
    EXPECT_EQ(total, body.size());
    previous = done;
  }
  EXPECT_EQ(previous, body.size());
  EXPECT_TRUE(http_.WaitForProgress(0));  // the chunks' news waits for a watcher that comes later
}

// The old content is longer than "new", so reading back exactly "new" shows the file was
// truncated, not overwritten in place. The second call shows that the missing folders made/here
// are created.
TEST_F(DirectDownload, FreshDownloadReplacesOldContentAndMakesFolders) {
  server_.AddFile("/a.bin", "new");
  Write("sub/deeper/a.bin.p", "much longer old content");
  std::u16string url = Url("/a.bin");
  ASSERT_EQ(http_.DownloadFile(url, Local("sub/deeper/a.bin.p")), 1);
  EXPECT_EQ(Read("sub/deeper/a.bin.p"), "new");

  std::u16string again = Url("/a.bin");
  ASSERT_EQ(http_.DownloadFile(again, Local("made/here/a.bin.p")), 1);
  EXPECT_EQ(Read("made/here/a.bin.p"), "new");
}

// A zero-length body still counts as success and must leave an existing, empty file.
TEST_F(DirectDownload, EmptyFileIsASuccess) {
  server_.AddFile("/empty", "");
  std::u16string url = Url("/empty");
  ASSERT_EQ(http_.DownloadFile(url, Local("empty")), 1);
  EXPECT_TRUE(Exists("empty"));
  EXPECT_EQ(Read("empty"), "");
}

// One request per call: the caller decides when to ask again, and whether asking can help.
TEST_F(DirectDownload, AnAnswerOutside200IsOneRequestOfItsKind) {
  struct Case {
    int status;
    FailureKind kind;
  };
  // 404, 410, 403 and 416 are kinds where asking again cannot help; 503, 500 and 429 are kinds
  // where a later request may succeed.
  const Case cases[] = {{404, FailureKind::kRefused},   {410, FailureKind::kRefused},
                        {403, FailureKind::kRefused},   {416, FailureKind::kRefused},
                        {503, FailureKind::kTransient}, {500, FailureKind::kTransient},
                        {429, FailureKind::kTransient}};
  for (const Case& c : cases) {
    // Each status gets its own server. The fault is scripted for 1000 answers, so any retry inside
    // the call would show as a second request.
    testsupport::TestHttpServer server;
    server.AddFile("/f", "payload");
    server.Script("/f", Fault::Status(c.status), 1000);
    const std::string text = server.Url("/f");
    // The test URL is plain ASCII, so widening each char to char16_t gives the same text.
    std::u16string url(text.begin(), text.end());
    EXPECT_EQ(http_.DownloadFile(url, Local("f.p")), 0) << c.status;
    EXPECT_EQ(server.RequestCount(), 1) << c.status;
    EXPECT_EQ(http_.LastFailureKind(), c.kind) << c.status;
    EXPECT_EQ(http_.LastFailureStatus(), c.status);
  }
}

// A small file is bounded: an answer longer than the limit is refused without its body being
// written, and a server that trickles a byte at a time ends as a stall.
TEST_F(DirectDownload, SmallFilesAreBoundedInSizeAndTime) {
  server_.AddFile("/big", PatternBytes(300000));
  std::u16string url = Url("/big");
  // The third argument is the size limit: 300000 bytes against a limit of 100000 must fail after
  // one request and leave nothing readable.
  EXPECT_EQ(http_.DownloadFile(url, Local("big.p"), 100000), 0);
  EXPECT_EQ(http_.LastFailureKind(), FailureKind::kRefused);
  EXPECT_EQ(server_.RequestCount("/big"), 1);
  EXPECT_EQ(Read("big.p"), "");
  EXPECT_EQ(http_.DownloadFile(url, Local("big.p"), 300000), 1);  // the limit itself is allowed

  server_.AddFile("/trickle", PatternBytes(100000));
  server_.Script("/trickle", Fault::Slow(1, 100));
  url = Url("/trickle");
  EXPECT_EQ(http_.DownloadFile(url, Local("trickle.p")), 0);  // stall timeout 1.5 s, not 10000 s
  EXPECT_EQ(http_.LastFailure()->Text(), "no data within the stall timeout from " + server_.Url("/trickle"));
  EXPECT_EQ(http_.LastFailureKind(), FailureKind::kTransient);
}

// keptBytes is an upper bound. The fault cases that cut after 30000 bytes may leave at most that
// much; the cases that send no usable body leave nothing.
TEST_F(DirectDownload, BrokenResponsesFailAndKeepWhatArrived) {
  struct Case {
    const char* name;
    Fault fault;
    std::size_t keptBytes;
  };
  const Case cases[] = {
      {"short body", Fault::ShortBody(30000), 30000},
      {"reset mid-body", Fault::CutMidBody(30000), 30000},
      {"stall", Fault::Stall(30000), 30000},  // ends after the stall timeout, not never
      {"no Content-Length", Fault::NoContentLength(), 0},
      {"silent server", Fault::Silent(), 0},
  };
  const std::string body = PatternBytes(100000);
  for (const Case& c : cases) {
    // The same path is reused, so each case re-adds the file and scripts its own fault. The
    // request count is read first because server_ keeps counting across cases.
    server_.AddFile("/f", body);
    server_.Script("/f", c.fault);
    const int requestsBefore = server_.RequestCount();
    std::u16string url = Url("/f");
    EXPECT_EQ(http_.DownloadFile(url, Local("f.p")), 0) << c.name;
    EXPECT_EQ(server_.RequestCount(), requestsBefore + 1) << c.name << ": the worker, not the call, tries again";
    const std::string kept = Read("f.p");
    // The connection may hand over less than was sent before it broke, never more.
    EXPECT_LE(kept.size(), c.keptBytes) << c.name;
    // What was kept must be a prefix of the body; the pattern bytes make a chunk written at the
    // wrong offset fail this check.
    EXPECT_EQ(kept, body.substr(0, kept.size())) << c.name;
  }
}

// Why a call failed, as the session reports it: what, on which file or address, the system's
// error; a later success clears it.
TEST_F(DirectDownload, LastFailureNamesTheCause) {
  struct Case {
    const char* name;
    Fault fault;
    int times;
    std::string failure;  // followed by the address
  };
  const Case cases[] = {
      {"bad status", Fault::Status(404), 1, "status 404 from "},
      {"short body", Fault::ShortBody(30000), 1, "the transfer broke off from "},
      {"stall", Fault::Stall(30000), 1, "no data within the stall timeout from "},
      {"no Content-Length", Fault::NoContentLength(), 1, "no Content-Length from "},
  };
  // Before any call there is no failure to report.
  EXPECT_FALSE(http_.LastFailure());
  for (const Case& c : cases) {
    server_.AddFile("/f", PatternBytes(100000));
    server_.Script("/f", c.fault, c.times);
    std::u16string url = Url("/f");
    EXPECT_EQ(http_.DownloadFile(url, Local("f.p")), 0) << c.name;
    ASSERT_TRUE(http_.LastFailure()) << c.name;
    // The expected text is the cause followed by the full URL of the failed request.
    EXPECT_EQ(http_.LastFailure()->Text(), c.failure + server_.Url("/f")) << c.name;
  }
  // A regular file named blocker stands where a folder is needed, so the local path cannot be
  // opened. The expected text joins that full path with the platform's not-a-directory message.
  Write("blocker", "a file where a folder is needed");
  std::u16string url = Url("/f");
  EXPECT_EQ(http_.DownloadFile(url, Local("blocker/a.p")), 0);
  EXPECT_EQ(http_.LastFailure()->Text(), "cannot open " + platform::PathToUtf8(dir() / "blocker/a.p") + ": " +
                                             testsupport::CauseText(testsupport::Cause::kNotADirectory));
  EXPECT_EQ(http_.LastFailureKind(), FailureKind::kLocal);  // asking the server again cannot help
  // A later successful call must clear the stored failure.
  EXPECT_EQ(http_.DownloadFile(url, Local("f.p")), 1);
  EXPECT_FALSE(http_.LastFailure());
}

// A redirect costs a second request, and that request must carry the same fixed header block for
// the new path.
TEST_F(DirectDownload, FollowsRedirectsWithTheSameHeaders) {
  server_.AddFile("/new/place.bin", "moved");
  server_.Script("/old.bin", Fault::Redirect("/new/place.bin"));
  std::u16string url = Url("/old.bin");

  ASSERT_EQ(http_.DownloadFile(url, Local("place.p")), 1);

  EXPECT_EQ(Read("place.p"), "moved");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].raw, ExpectedRequest("/new/place.bin", server_.Host()));
}

// The URL is passed as a modifiable string: the call rewrites backslashes to slashes in the
// caller's text, and the server sees the slashed path.
TEST_F(DirectDownload, BackslashesInTheUrlBecomeSlashesInTheCallersText) {
  server_.AddFile("/dir/sub/file.bin", "x");
  std::u16string url = u"http://" + server_.Host16() + u"\\dir\\sub/file.bin";
  ASSERT_EQ(http_.DownloadFile(url, Local("file.p")), 1);
  EXPECT_EQ(url, u"http://" + server_.Host16() + u"/dir/sub/file.bin");
  EXPECT_EQ(server_.Requests()[0].path, "/dir/sub/file.bin");
}

// A URL with a host but no path must request "/".
TEST_F(DirectDownload, UrlWithoutObjectAsksForTheRoot) {
  server_.AddFile("/", "root");
  std::u16string url = u"http://" + server_.Host16();
  ASSERT_EQ(http_.DownloadFile(url, Local("root.p")), 1);
  EXPECT_EQ(server_.Requests()[0].raw, ExpectedRequest("/", server_.Host()));
}

// Only for this executable's name does the client set the progress total, here to the 12345-byte
// body. The local name is relative, so it resolves in the sandbox's current directory.
TEST_F(DirectDownload, PatcherExecutableSetsTheProgressTotal) {
  server_.AddFile("/vovUdede.exe", PatternBytes(12345));
  std::u16string url = Url("/vovUdede.exe");
  ASSERT_EQ(http_.DownloadFile(url, u"vovUdede.exe.p"), 1);  // relative: the current directory
  EXPECT_EQ(http_.GetProgressTotal(), 12345u);
  EXPECT_EQ(Read("vovUdede.exe.p").size(), 12345u);
}

// The callback asks to stop on the first report. Exactly 10240 bytes on disk shows that the first
// chunk is written whole and that nothing more follows.
TEST_F(DirectDownload, StopRequestEndsTheTransferAfterTheCurrentChunk) {
  server_.AddFile("/big.bin", PatternBytes(200000));
  struct Stopper {
    CHttp* http;
    static void OnChunk(void* self, std::uint32_t, std::uint32_t) { static_cast<Stopper*>(self)->http->SetStopRequest(1); }
  } stopper{&http_};
  http_.SetProgressCallback(&Stopper::OnChunk, &stopper);
  std::u16string url = Url("/big.bin");

  EXPECT_EQ(http_.DownloadFile(url, Local("big.p")), 0);
  EXPECT_EQ(Read("big.p").size(), 10240u);
}

// The local file is opened before any connection, so a path that cannot be made must fail with no
// request sent.
TEST_F(DirectDownload, LocalFileThatCannotBeMadeFailsWithoutNetwork) {
  server_.AddFile("/a", "x");
  Write("blocker", "a file where a folder is needed");
  std::u16string url = Url("/a");
  EXPECT_EQ(http_.DownloadFile(url, Local("blocker/a.p")), 0);
  EXPECT_EQ(server_.RequestCount(), 0);
}

TEST_F(DirectDownload, NoServerFailsInBoundedTime) {
  // A server made and destroyed in this block leaves a port that was just listening and is now
  // closed.
  std::uint16_t closedPort = 0;
  {
    testsupport::TestHttpServer gone;
    closedPort = gone.port();
  }
  std::string text = "http://127.0.0.1:" + std::to_string(closedPort) + "/a";
  std::u16string url(text.begin(), text.end());
  EXPECT_EQ(http_.DownloadFile(url, Local("a.p")), 0);
}

TEST_F(DirectDownload, ProbeConnectsToTheHostsPort) {
  std::uint16_t closedPort = 0;
  {
    testsupport::TestHttpServer gone;
    closedPort = gone.port();
  }
  // The host text already names the server's port, which overrides the 80 passed in. The following
  // calls cover an explicit port, a closed port and a port that is not a number.
  EXPECT_EQ(http_.ProbeAndConnect(server_.Host16(), 80), 1);  // the port in the text wins
  EXPECT_EQ(http_.ProbeAndConnect(u"127.0.0.1", server_.port()), 1);
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
  EXPECT_EQ(http_.ProbeAndConnect(std::u16string(closed.begin(), closed.end()), 80), 0);
  EXPECT_EQ(http_.ProbeAndConnect(u"127.0.0.1:notaport", 80), 0);
}

}  // namespace
}  // namespace net
