// The download worker: a list of files with resume records in download.ifo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>

#include "net/transfer_fixture.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace net {
namespace {

using testsupport::Fault;

class DownloadWorker : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    http_.SetServer(server_.Host16());
    Write("download.ifo", std::string("\x01\x00\x00\x00", 4));  // plan version 1, no records yet
  }

  // Adds a job for the server path "/<name>" into local "<name>.p"; returns the local path.
  std::u16string AddJob(const std::string& name) {
    const std::u16string local = Local(name + ".p");
    http_.AddUrl(std::u16string(name.begin(), name.end()));
    http_.AddLocalPath(local);
    return local;
  }

  // Starts the worker on one job that always answers 503, with a minute-long pause between tries,
  // and returns once the request of its first try is in: the worker is then in that pause.
  void StartWorkerPausedAfterAFailedTry() {
    server_.Script("/one", Fault::Status(503), 1000000);
    TransferTiming slow = FastTiming();
    slow.retryBackoffFirstMs = 60000;
    slow.retryBackoffMaxMs = 60000;
    http_.SetTiming(slow);
    AddJob("one");
    ASSERT_EQ(http_.StartDownloadThread(), 1);
    while (http_.GetFailedAttempts() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void RunToEnd() {
    ASSERT_EQ(http_.StartDownloadThread(), 1);
    ASSERT_TRUE(WaitForWorker());
    http_.StopDownloadThread();
  }

  DownloadRecord Record(const std::u16string& local, std::uint32_t done, std::uint32_t total, bool active) {
    DownloadRecord record;
    record.SetPath(local);
    record.bytesDone = done;
    record.totalSize = total;
    record.active = active ? 1 : 0;
    return record;
  }

  // Waits (bounded) until done() holds, looking at every news of the worker.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      http_.WaitForProgress(20);
    }
    return true;
  }
  WorkerFile File(std::size_t index) const { return http_.GetWorkerFiles().at(index); }
  // A timing under which only the owner's stop ends a stalled transfer.
  static TransferTiming Patient() {
    TransferTiming timing = FastTiming();
    timing.stallTimeoutMs = 120000;
    return timing;
  }

  // The record in slot `index` of download.ifo as the worker wrote it.
  DownloadRecord SlotOnDisk(std::uint32_t index) {
    const std::string bytes = Read("download.ifo");
    const std::size_t offset = RecordOffset(index);
    EXPECT_GE(bytes.size(), offset + kRecordSize);
    if (bytes.size() < offset + kRecordSize) return {};
    return DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data() + offset));
  }
};

TEST_F(DownloadWorker, FetchesTheListIntoConsecutiveRecordSlots) {
  const std::string first = PatternBytes(25000, 1);
  const std::string second = PatternBytes(7000, 2);
  server_.AddFile("/one", first);
  server_.AddFile("/two", second);
  const std::u16string oneLocal = AddJob("one");
  const std::u16string twoLocal = AddJob("two");

  RunToEnd();

  EXPECT_EQ(Read("one.p"), first);
  EXPECT_EQ(Read("two.p"), second);
  EXPECT_EQ(http_.GetRecordOffset(), RecordOffset(2));
  const DownloadRecord slot0 = SlotOnDisk(0);
  EXPECT_EQ(slot0.Path(), oneLocal);
  EXPECT_EQ(slot0.bytesDone, first.size());
  EXPECT_EQ(slot0.totalSize, first.size());
  EXPECT_EQ(SlotOnDisk(1).Path(), twoLocal);
  EXPECT_EQ(SlotOnDisk(1).bytesDone, second.size());
  const auto done = context_.records.Find(u"two.p");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->finished, 1);
  EXPECT_EQ(done->active, 0);
  const std::vector<WorkerFile> files = http_.GetWorkerFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].total, second.size());
  EXPECT_EQ(files[1].bytes, second.size());
  EXPECT_EQ(files[1].state, WorkerFile::State::kArrived);
}

// Connections are kept from file to file: a list of many files needs no more of them than the
// files fetched at once.
TEST_F(DownloadWorker, ConnectionsServeFileAfterFile) {
  http_.SetDownloadLimits({2, 0});
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i);
    server_.AddFile("/" + name, PatternBytes(3000 + i, i));
    AddJob(name);
  }

  RunToEnd();

  for (int i = 0; i < 12; ++i) EXPECT_EQ(Read("f" + std::to_string(i) + ".p"), PatternBytes(3000 + i, i));
  EXPECT_LE(server_.ConnectionsAccepted(), 2);
}

// At each chunk's progress call, download.ifo holds the record of the chunk before: one record
// write per chunk, in the file's slot. The slot held another record before: the first write puts
// the whole record there, the later ones keep every field but the count.
TEST_F(DownloadWorker, WritesTheRecordAfterEveryChunk) {
  const std::string body = PatternBytes(10240 * 5 + 77);
  server_.AddFile("/one", body);
  const std::u16string local = AddJob("one");
  DownloadRecord stale = Record(u"elsewhere/a-much-longer-name-of-another-file.p", 999999, 1234567, false);
  stale.finished = 1;
  const auto staleBytes = EncodeRecord(stale);
  Write("download.ifo", std::string("\x01\x00\x00\x00", 4) + std::string(staleBytes.begin(), staleBytes.end()));
  struct Log {
    platform::Path recordFile;
    std::vector<std::pair<std::uint32_t, DownloadRecord>> seen;  // (done reported, slot on disk)
    static void OnChunk(void* self, std::uint32_t done, std::uint32_t) {
      auto* log = static_cast<Log*>(self);
      const std::string file = platform::ReadWholeFile(log->recordFile).value_or("");
      DownloadRecord onDisk;
      if (file.size() >= RecordOffset(1)) {
        onDisk = DecodeRecord(reinterpret_cast<const std::uint8_t*>(file.data() + RecordOffset(0)));
      }
      log->seen.emplace_back(done, onDisk);
    }
  } log{dir() / "download.ifo", {}};
  http_.SetProgressCallback(&Log::OnChunk, &log);

  RunToEnd();

  ASSERT_GE(log.seen.size(), 6u);
  const DownloadRecord expected = Record(local, 0, static_cast<std::uint32_t>(body.size()), true);
  EXPECT_EQ(log.seen[0].second.Path(), stale.Path());  // nothing written before the first chunk
  for (std::size_t i = 1; i < log.seen.size(); ++i) {
    const DownloadRecord& onDisk = log.seen[i].second;
    EXPECT_EQ(onDisk.bytesDone, log.seen[i - 1].first) << "chunk " << i;
    EXPECT_TRUE(DiffersOnlyInBytesDone(onDisk, expected))
        << "chunk " << i << ": " << platform::WideToUtf8(onDisk.Path()) << " total " << onDisk.totalSize
        << " finished " << int{onDisk.finished} << " active " << int{onDisk.active};
  }
  const DownloadRecord last = SlotOnDisk(0);
  EXPECT_EQ(last.bytesDone, body.size());
  EXPECT_TRUE(DiffersOnlyInBytesDone(last, expected));
}

// Slot i of download.ifo belongs to file i of the list; a second list on the same client starts
// at the first slot again, and a direct call after the worker keeps no record of its own.
TEST_F(DownloadWorker, EveryRunOfTheWorkerStartsAtTheFirstSlot) {
  server_.AddFile("/one", PatternBytes(15000, 1));
  server_.AddFile("/two", PatternBytes(9000, 2));
  server_.AddFile("/patchver.ini", "[v]");
  AddJob("one");
  RunToEnd();
  Write("download.ifo", std::string("\x02\x00\x00\x00", 4));  // the next plan
  const std::u16string twoLocal = AddJob("two");

  RunToEnd();

  EXPECT_EQ(Read("download.ifo").size(), RecordOffset(1));
  EXPECT_EQ(SlotOnDisk(0).Path(), twoLocal);
  EXPECT_EQ(SlotOnDisk(0).bytesDone, 9000u);
  EXPECT_EQ(http_.GetRecordOffset(), RecordOffset(1));

  platform::EraseFile(dir() / "download.ifo");  // the apply stage deletes it at its end
  std::u16string url = Url("/patchver.ini");
  EXPECT_EQ(http_.DownloadFile(url, Local("patchver.ini")), 1);
  EXPECT_EQ(Read("patchver.ini"), "[v]");
  EXPECT_FALSE(Exists("download.ifo"));
  EXPECT_FALSE(context_.records.Find(u"patchver.ini"));
}

TEST_F(DownloadWorker, InactiveRecordSkipsTheFileWithoutNetwork) {
  server_.AddFile("/one", "never fetched");
  server_.AddFile("/two", "fetched");
  const std::u16string oneLocal = AddJob("one");
  AddJob("two");
  Write("one.p", "already here");
  context_.records.Store(Record(oneLocal, 12, 12, false));

  RunToEnd();

  EXPECT_EQ(server_.RequestCount("/one"), 0);
  EXPECT_EQ(Read("one.p"), "already here");
  EXPECT_EQ(Read("two.p"), "fetched");
  EXPECT_EQ(http_.GetRecordOffset(), RecordOffset(2));
  EXPECT_EQ(SlotOnDisk(1).bytesDone, 7u);  // the second file kept the second slot
}

// The table is keyed by file name; a record of a file of that name in another folder says
// nothing about this one.
TEST_F(DownloadWorker, RecordOfAnotherFolderIsNoRecordOfThisFile) {
  const std::string body = PatternBytes(12000);
  server_.AddFile("/one", body);
  AddJob("one");
  Write("one.p", std::string(4096, 'j'));
  context_.records.Store(Record(Local("elsewhere/one.p"), 12000, 12000, false));
  context_.records.Store(Record(Local("other/one.p"), 4096, 12000, true));  // replaces the first

  RunToEnd();

  ASSERT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(server_.Requests()[0].raw, ExpectedRequest("/one", server_.Host()));  // no Range line
  EXPECT_EQ(Read("one.p"), body);
}

TEST_F(DownloadWorker, ResumesFromTheRecordWithARangeLine) {
  const std::string body = PatternBytes(30000);
  server_.AddFile("/one", body);
  const std::u16string local = AddJob("one");
  Write("one.p", body.substr(0, 4096) + "bytes past the record are not trusted");
  context_.records.Store(Record(local, 4096, 30000, true));

  RunToEnd();

  ASSERT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(server_.Requests()[0].raw, ExpectedRequest("/one", server_.Host(), "Range:bytes=4096-\r\n"));
  EXPECT_EQ(server_.BodyBytesSent(), 30000u - 4096u);
  EXPECT_EQ(Read("one.p"), body);
  EXPECT_EQ(SlotOnDisk(0).bytesDone, 30000u);
}

// A file whose path is too long for the record field even below the start directory is fetched
// whole at every try and its slot is passed over; one whose whole path is too long keeps its
// record below the start directory, in its own slot.
TEST_F(DownloadWorker, PathsTooLongForTheRecordField) {
  const std::string recordless = std::string(250, 'd') + "/" + std::string(10, 'f') + ".p";
  const std::string relative = std::string(200, 'r') + "/" + std::string(40, 'e') + ".p";
  ASSERT_GT(Local(relative).size(), kRecordPathMaxChars);
  const std::string body = PatternBytes(50000);
  server_.AddFile("/none", body);
  server_.Script("/none", Fault::ShortBody(20000));
  server_.AddFile("/rel", PatternBytes(3000, 3));
  http_.AddUrl(u"none");
  http_.AddLocalPath(Local(recordless));
  http_.AddUrl(u"rel");
  http_.AddLocalPath(Local(relative));

  RunToEnd();

  EXPECT_EQ(Read(platform::PathFromUtf8(recordless)), body);
  std::vector<std::string> asked;
  for (const auto& request : server_.Requests()) {
    if (request.path == "/none") asked.push_back(request.raw);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], ExpectedRequest("/none", server_.Host()));  // from byte 0 again
  EXPECT_EQ(SlotOnDisk(0).Path(), u"");
  // Kept in the system's own form ("\\" between names on Windows).
  EXPECT_EQ(SlotOnDisk(1).Path(), platform::PathToWide(platform::PathFromUtf8(relative).make_preferred()));
  EXPECT_EQ(SlotOnDisk(1).bytesDone, 3000u);
  EXPECT_EQ(http_.GetRecordOffset(), RecordOffset(2));
}

TEST_F(DownloadWorker, CutTransferIsContinuedFromWhereItStopped) {
  const std::string body = PatternBytes(100000);
  server_.AddFile("/one", body);
  server_.Script("/one", Fault::ShortBody(30000));
  AddJob("one");

  RunToEnd();

  EXPECT_EQ(Read("one.p"), body);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].raw, ExpectedRequest("/one", server_.Host(), "Range:bytes=30000-\r\n"));
  EXPECT_EQ(server_.BodyBytesSent(), body.size());  // no byte fetched twice
  EXPECT_EQ(SlotOnDisk(0).bytesDone, body.size());
}

TEST_F(DownloadWorker, ResumeOfAFileThatChangedOnTheServerStartsOver) {
  // The server's copy grew: the range answer claims a larger file, so it is not a continuation
  // of ours and the file is fetched again from the start.
  const std::string body = PatternBytes(20000);
  server_.AddFile("/one", body + "appended later");
  const std::u16string local = AddJob("one");
  Write("one.p", body.substr(0, 4096));
  context_.records.Store(Record(local, 4096, 20000, true));

  RunToEnd();

  EXPECT_EQ(Read("one.p"), body + "appended later");
  EXPECT_EQ(server_.Requests().back().raw, ExpectedRequest("/one", server_.Host()));
}

TEST_F(DownloadWorker, RefusedRangeRestartsTheFileFromByteZero) {
  struct Case {
    const char* name;
    std::uint32_t recordDone;
    std::uint32_t recordTotal;
    std::size_t localBytes;
    bool ignoreRange;
  };
  const std::string body = PatternBytes(20000);
  const Case cases[] = {
      {"range ignored (200)", 4096, 20000, 4096, true},
      {"range beyond the file (416)", 20500, 21000, 20500, false},
      {"local file shorter than the record", 4096, 20000, 100, false},
      {"record claims more than its total", 9000, 5000, 9000, false},
  };
  for (const Case& c : cases) {
    server_.AddFile("/one", body);
    if (c.ignoreRange) server_.Script("/one", Fault::IgnoreRange());
    const std::u16string local = AddJob("one");
    Write("one.p", std::string(c.localBytes, 'j'));
    context_.records.Store(Record(local, c.recordDone, c.recordTotal, true));

    RunToEnd();

    EXPECT_EQ(Read("one.p"), body) << c.name;
    const auto record = context_.records.Find(u"one.p");
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->bytesDone, body.size()) << c.name;
    EXPECT_EQ(record->totalSize, body.size()) << c.name;
    context_.records.Clear();
  }
}

TEST_F(DownloadWorker, RetriesAPassingFailureUntilTheFileArrives) {
  struct Case {
    const char* name;
    Fault fault;
    int times;
    int requests;
  };
  const Case cases[] = {
      {"a busy server", Fault::Status(503), 12, 13},
      {"a bad gateway", Fault::Status(502), 3, 4},
      {"a server down for a while", Fault::GoDown(1500), 1, 2},  // refused, not answered
  };
  for (const Case& c : cases) {
    testsupport::TestHttpServer server;
    server.AddFile("/one", "finally");
    server.Script("/one", c.fault, c.times);
    http_.SetServer(server.Host16());
    AddJob("one");

    RunToEnd();

    EXPECT_EQ(Read("one.p"), "finally") << c.name;
    EXPECT_EQ(server.RequestCount("/one"), c.requests) << c.name;
    EXPECT_FALSE(http_.WorkerGaveUp()) << c.name;
    EXPECT_EQ(http_.GetFailedAttempts(), 0u) << c.name;
    context_.records.Clear();
  }
}

// A file the server refuses is asked again over the refused window only; one whose local file
// cannot be written is not asked again at all. Either ends the worker, which says so.
TEST_F(DownloadWorker, GivesUpAFileThatAskingAgainCannotBring) {
  struct Case {
    const char* name;
    int status;         // answered every time; 0: the file is there
    const char* local;  // where the job writes
    FailureKind kind;
    int maxRequests;
  };
  const Case cases[] = {
      {"missing", 404, "gone", FailureKind::kRefused, 5},
      {"forbidden", 403, "gone", FailureKind::kRefused, 5},
      {"folder blocked by a file", 0, "blocker/one", FailureKind::kLocal, 0},
  };
  Write("blocker", "a file where a folder is needed");
  TransferTiming timing = FastTiming();
  timing.refusedRetryWindowMs = 300;
  http_.SetTiming(timing);
  for (const Case& c : cases) {
    testsupport::TestHttpServer server;
    server.AddFile("/one", "content");
    if (c.status) server.Script("/one", Fault::Status(c.status), 1000);
    http_.SetServer(server.Host16());
    http_.AddUrl(u"one");
    http_.AddLocalPath(Local(std::string(c.local) + ".p"));

    RunToEnd();

    EXPECT_TRUE(http_.WorkerGaveUp()) << c.name;
    EXPECT_EQ(http_.LastFailureKind(), c.kind) << c.name;
    EXPECT_LE(server.RequestCount(), c.maxRequests) << c.name;
    EXPECT_GE(server.RequestCount(), c.maxRequests > 0 ? 2 : 0) << c.name << ": a refusal is asked again";
  }
}

TEST_F(DownloadWorker, BuildsUrlsFromServerAndPatchDirectory) {
  server_.AddFile("/patches/v2/data/a b.zip", "in a folder");
  http_.SetPatchDirectory(u"patches/v2");
  http_.AddUrl(u"data/a b.zip");
  http_.AddLocalPath(Local("data/a b.zip.p"));

  RunToEnd();

  EXPECT_EQ(Read("data/a b.zip.p"), "in a folder");
}

TEST_F(DownloadWorker, StopRequestEndsTheWorkerAndKeepsTheRecord) {
  server_.AddFile("/one", PatternBytes(100000));
  server_.Script("/one", Fault::Stall(20480));
  TransferTiming patient = FastTiming();
  patient.stallTimeoutMs = 120000;  // only the stop request can end this transfer
  http_.SetTiming(patient);
  AddJob("one");
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (http_.GetWorkerFiles()[0].bytes < 20480 && std::chrono::steady_clock::now() < deadline) {
    http_.WaitForProgress(100);
  }
  ASSERT_EQ(http_.GetWorkerFiles()[0].bytes, 20480u);

  http_.SetStopRequest(1);

  ASSERT_TRUE(WaitForWorker());
  http_.StopDownloadThread();
  EXPECT_EQ(server_.RequestCount(), 1);  // not tried again
  EXPECT_EQ(context_.records.Find(u"one.p")->bytesDone, 20480u);
  EXPECT_EQ(SlotOnDisk(0).bytesDone, 20480u);
  EXPECT_EQ(Read("one.p").size(), 20480u);
}

TEST_F(DownloadWorker, StopDownloadThreadReturnsOnlyWhenTheWorkerIsDone) {
  server_.Script("/one", Fault::Status(503), 1000000);
  AddJob("one");
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  while (server_.RequestCount() < 25) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  http_.StopDownloadThread();

  const int afterStop = server_.RequestCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.RequestCount(), afterStop);
  // The lists are empty: a new worker has nothing to do.
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  EXPECT_TRUE(WaitForWorker());
  EXPECT_EQ(server_.RequestCount(), afterStop);
}

TEST_F(DownloadWorker, StopRequestDuringThePauseEndsTheWorkerWithoutAnotherTry) {
  Write("one.p", "partial");
  StartWorkerPausedAfterAFailedTry();
  ASSERT_FALSE(HasFatalFailure());
  Write("one.p", "kept as it is");

  http_.SetStopRequest(1);

  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(Read("one.p"), "kept as it is");
}

TEST_F(DownloadWorker, BacksOffBetweenFailedTries) {
  StartWorkerPausedAfterAFailedTry();
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Inside the first pause: the one request of the first try and no more.
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(http_.GetFailedAttempts(), 1u);
  EXPECT_FALSE(http_.WorkerGaveUp());
  http_.StopDownloadThread();  // ends the pause; does not wait it out
  EXPECT_TRUE(context_.downloadThreadFinished);
}

// The watcher's wait ends on news it has not seen, whatever came first: here every signal of the
// worker, its end included, is given before the wait begins, so a wait that only listened for
// what happens during it would sit out its whole timeout and say nothing came.
TEST_F(DownloadWorker, WorkerEndGivenBeforeTheWaitEndsTheWaitAtOnce) {
  constexpr std::uint32_t kLongerThanAnyTest = 600000;
  enum class Ending { kFetched, kGivenUp, kStopped };
  for (const Ending ending : {Ending::kFetched, Ending::kGivenUp, Ending::kStopped}) {
    SCOPED_TRACE(static_cast<int>(ending));
    http_.StopDownloadThread();
    http_.SetStopRequest(0);
    TransferTiming timing = FastTiming();
    timing.refusedRetryWindowMs = 0;  // a refused file is given up at its first answer
    http_.SetTiming(timing);
    const std::string name = "file" + std::to_string(static_cast<int>(ending));
    if (ending == Ending::kFetched) server_.AddFile("/" + name, "the bytes");
    if (ending == Ending::kGivenUp) server_.Script("/" + name, Fault::Status(404), 1000000);
    if (ending == Ending::kStopped) http_.SetStopRequest(1);
    AddJob(name);

    ASSERT_EQ(http_.StartDownloadThread(), 1);
    ASSERT_TRUE(WaitForWorker());

    EXPECT_TRUE(http_.WaitForProgress(kLongerThanAnyTest));
    EXPECT_TRUE(http_.WaitForWorkerEnd(kLongerThanAnyTest));
    EXPECT_FALSE(http_.WaitForProgress(0));  // the news was taken by the wait before
  }
}

// A worker started again brings no news of the last one.
TEST_F(DownloadWorker, NewWorkerStartsWithoutTheLastOnesNews) {
  server_.AddFile("/one", "1");
  AddJob("one");
  RunToEnd();
  ASSERT_FALSE(HasFatalFailure());
  server_.Script("/two", Fault::Status(503), 1000000);
  TransferTiming slow = FastTiming();
  slow.retryBackoffFirstMs = 600000;
  http_.SetTiming(slow);
  AddJob("two");
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  while (http_.GetFailedAttempts() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  EXPECT_TRUE(http_.WaitForProgress(0));    // the failed try of this worker
  EXPECT_FALSE(http_.WaitForWorkerEnd(0));  // not the end of the one before
}

// The files after one that stalls arrive meanwhile: the worker fetches several at once.
TEST_F(DownloadWorker, FilesAfterAStalledOneArriveMeanwhile) {
  http_.SetTiming(Patient());
  http_.SetDownloadLimits({3, 0});
  server_.AddFile("/f0", PatternBytes(50000));
  server_.Script("/f0", Fault::Stall(10240));
  for (int i = 0; i < 6; ++i) {
    if (i > 0) server_.AddFile("/f" + std::to_string(i), PatternBytes(20000, i));
    AddJob("f" + std::to_string(i));
  }
  ASSERT_EQ(http_.StartDownloadThread(), 1);

  ASSERT_TRUE(WaitUntil([&] {
    const auto files = http_.GetWorkerFiles();
    return std::all_of(files.begin() + 1, files.end(), [](const WorkerFile& f) { return f.state == WorkerFile::State::kArrived; });
  }));

  EXPECT_EQ(File(0).state, WorkerFile::State::kFetching);
  EXPECT_EQ(File(0).bytes, 10240u);
  EXPECT_EQ(http_.GetCurrentIndex(), 0u);  // the file the apply stage takes first
  for (int i = 1; i < 6; ++i) EXPECT_EQ(Read("f" + std::to_string(i) + ".p"), PatternBytes(20000, i));
  http_.StopDownloadThread();
  EXPECT_EQ(server_.RequestCount("/f0"), 1);
}

TEST_F(DownloadWorker, NoMoreFilesAtOnceThanTheLimit) {
  http_.SetTiming(Patient());
  http_.SetDownloadLimits({3, 0});
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i);
    server_.AddFile("/" + name, PatternBytes(30000, i));
    server_.Script("/" + name, Fault::Stall(100));
    AddJob(name);
  }
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestCount() >= 3; }));

  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(server_.RequestCount(), 3);
  EXPECT_EQ(server_.ConnectionsAccepted(), 3);
  std::set<std::string> asked;
  for (const auto& request : server_.Requests()) asked.insert(request.path);
  EXPECT_EQ(asked, (std::set<std::string>{"/f0", "/f1", "/f2"})) << "the first of the list";
}

// Stopped while four files arrive at once, each file's slot holds its own record; the next
// worker continues each with a range from there, and no byte is fetched twice.
TEST_F(DownloadWorker, EveryFileInFlightKeepsItsSlotAndResumesFromIt) {
  http_.SetTiming(Patient());
  http_.SetDownloadLimits({4, 0});
  const std::uint32_t kept[] = {10240, 30720, 0, 20480};
  std::vector<std::u16string> locals;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i);
    server_.AddFile("/" + name, PatternBytes(60000, i));
    server_.Script("/" + name, Fault::Stall(kept[i]));
    locals.push_back(AddJob(name));
  }
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  ASSERT_TRUE(WaitUntil([&] {
    const auto files = http_.GetWorkerFiles();
    for (int i = 0; i < 4; ++i) {
      if (files[i].bytes != kept[i] || !files[i].begun) return false;
    }
    return server_.RequestCount() == 4;
  }));
  http_.SetStopRequest(1);
  ASSERT_TRUE(WaitForWorker());
  http_.StopDownloadThread();
  http_.SetStopRequest(0);

  context_.records.Clear();  // as the next run finds them: from download.ifo
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (kept[i] == 0) continue;  // nothing written yet, maybe not even its slot
    const DownloadRecord slot = SlotOnDisk(i);
    EXPECT_EQ(slot.Path(), locals[i]) << i;
    EXPECT_EQ(slot.bytesDone, kept[i]) << i;
    EXPECT_EQ(slot.totalSize, 60000u) << i;
    context_.records.Store(slot);
  }
  for (int i = 0; i < 4; ++i) AddJob("f" + std::to_string(i));
  RunToEnd();

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/f" + std::to_string(i);
    EXPECT_EQ(Read("f" + std::to_string(i) + ".p"), PatternBytes(60000, i)) << i;
    const std::string range = kept[i] > 0 ? "Range:bytes=" + std::to_string(kept[i]) + "-\r\n" : "";
    const auto again = std::find_if(requests.begin() + 4, requests.end(), [&](const auto& r) { return r.path == path; });
    ASSERT_NE(again, requests.end()) << i;
    EXPECT_EQ(again->raw, ExpectedRequest(path, server_.Host(), range)) << i;
  }
  EXPECT_EQ(server_.BodyBytesSent(), 4u * 60000u) << "no byte fetched twice";
}

// A host that goes away halfway through a file: the file goes on at the next host from the byte
// it had reached, and ends byte for byte.
TEST_F(DownloadWorker, AHostStoppedHalfwayHandsTheFileToTheNextHost) {
  const std::string body = PatternBytes(200000);
  auto first = std::make_unique<testsupport::TestHttpServer>();
  testsupport::TestHttpServer second;
  first->AddFile("/big", body);
  first->Script("/big", Fault::Stall(100000));
  second.AddFile("/big", body);
  http_.SetTiming(Patient());
  http_.SetServer(first->Host16());
  http_.SetMirrors({second.Host16()});
  AddJob("big");
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return File(0).bytes == 100000; }));

  first->Stop();  // the host goes away: its connection closes, new ones are refused

  ASSERT_TRUE(WaitForWorker());
  http_.StopDownloadThread();
  EXPECT_EQ(Read("big.p"), body);
  ASSERT_EQ(second.RequestCount(), 1);
  EXPECT_EQ(second.Requests()[0].raw, ExpectedRequest("/big", second.Host(), "Range:bytes=100000-\r\n"));
  EXPECT_EQ(first->BodyBytesSent() + second.BodyBytesSent(), body.size()) << "no byte fetched twice";
  EXPECT_EQ(SlotOnDisk(0).bytesDone, body.size());
}

// Whatever goes wrong at a host, the file moves to the next one at once and keeps its bytes.
TEST_F(DownloadWorker, EachKindOfFailureMovesTheFileToTheNextHost) {
  struct Case {
    const char* name;
    Fault fault;
    std::uint32_t kept;  // bytes the first host delivered
  };
  const Case cases[] = {
      {"cut short", Fault::ShortBody(30720), 30720},
      {"stalled", Fault::Stall(20480), 20480},
      {"busy", Fault::Status(503), 0},
      {"no answer", Fault::Silent(), 0},
  };
  TransferTiming timing = FastTiming();
  timing.stallTimeoutMs = 1000;
  timing.retryBackoffFirstMs = 60000;  // only the move to the other host comes at once
  timing.retryBackoffMaxMs = 60000;
  http_.SetTiming(timing);
  const std::string body = PatternBytes(80000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestHttpServer first, second;
    first.AddFile("/one", body);
    first.Script("/one", c.fault, 1000);
    second.AddFile("/one", body);
    http_.SetServer(first.Host16());
    http_.SetMirrors({second.Host16()});
    platform::EraseFile(dir() / "one.p");
    context_.records.Clear();
    AddJob("one");

    RunToEnd();

    EXPECT_EQ(Read("one.p"), body);
    EXPECT_EQ(first.RequestCount(), 1);
    ASSERT_EQ(second.RequestCount(), 1);
    const std::string range = c.kept > 0 ? "Range:bytes=" + std::to_string(c.kept) + "-\r\n" : "";
    EXPECT_EQ(second.Requests()[0].raw, ExpectedRequest("/one", second.Host(), range));
    EXPECT_EQ(second.BodyBytesSent(), body.size() - c.kept);
  }
}

// A paused worker takes nothing more, also for longer than the stall timeout, and goes on over
// the same connection: what arrived stays, nothing is asked again.
TEST_F(DownloadWorker, PauseHoldsTheTransferOnItsConnection) {
  TransferTiming timing = FastTiming();
  timing.stallTimeoutMs = 1000;
  http_.SetTiming(timing);
  const std::string body = PatternBytes(8 << 20);
  server_.AddFile("/big", body);
  server_.Script("/big", Fault::Slow(64 * 1024, 20));
  AddJob("big");
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return File(0).bytes >= 256 * 1024; }));

  http_.SetPaused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what was under way lands
  const std::uint32_t held = File(0).bytes;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(File(0).bytes, held);
  EXPECT_LT(held, body.size());
  http_.SetPaused(false);

  ASSERT_TRUE(WaitForWorker());
  http_.StopDownloadThread();
  EXPECT_EQ(Read("big.p"), body);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(server_.ConnectionsAccepted(), 1);
}

// Three files under one cap: at every look, what all of them received together stays within
// the rate times the time since the start, plus the cap's burst and one piece.
TEST_F(DownloadWorker, TheSpeedCapHoldsForAllTransfersTogether) {
  constexpr std::uint64_t kRate = 400 * 1024;
  http_.SetDownloadLimits({3, kRate});
  for (int i = 0; i < 3; ++i) {
    server_.AddFile("/f" + std::to_string(i), PatternBytes(500000, i));
    AddJob("f" + std::to_string(i));
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(http_.StartDownloadThread(), 1);
  while (!context_.downloadThreadFinished) {
    http_.WaitForProgress(50);
    const std::uint64_t received = http_.GetReceivedBytes();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(static_cast<double>(received), kRate * seconds + kRate * 0.1 + 64 * 1024) << "after " << seconds << " s";
  }
  http_.StopDownloadThread();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read("f" + std::to_string(i) + ".p"), PatternBytes(500000, i));
}

// A server that trickles a byte now and then is cut at the stall timeout at every try, not
// only the first: each of four tries, direct or the worker's, ends within a few stall times.
TEST_F(DownloadWorker, EveryTryOfATricklingServerIsCutAtTheStallTimeout) {
  constexpr std::uint32_t kStallMs = 800;
  TransferTiming timing = FastTiming();
  timing.stallTimeoutMs = kStallMs;
  http_.SetTiming(timing);
  for (const bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker" : "direct");
    testsupport::TestHttpServer trickling;
    trickling.AddFile("/slow", PatternBytes(100000));
    trickling.Script("/slow", Fault::Slow(1, 400), 4);
    trickling.Script("/slow", Fault::Stall(0), 1000);
    http_.SetServer(trickling.Host16());
    if (worker) {
      AddJob("slow");
      ASSERT_EQ(http_.StartDownloadThread(), 1);
      ASSERT_TRUE(WaitUntil([&] { return trickling.RequestCount() >= 5; }));
      http_.StopDownloadThread();
    } else {
      for (int i = 0; i < 4; ++i) {
        std::u16string url = u"http://" + trickling.Host16() + u"/slow";
        EXPECT_EQ(http_.DownloadFile(url, Local("slow.p")), 0);
      }
    }
    const auto requests = trickling.Requests();
    ASSERT_GE(requests.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].at - requests[i - 1].at);
      EXPECT_LT(took.count(), 5 * kStallMs) << "try " << i;
    }
  }
}

}  // namespace
}  // namespace net
