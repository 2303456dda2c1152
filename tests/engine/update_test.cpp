// Whole updates against the in-process server: download plan, applying .z, plain and zip items,
// the data pack merge, resume records, archive order, hostile archives, self-update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "engine/archive_unpack.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "session_fixture.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::Deflate;
using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;
using enginetest::WriteZip;

constexpr char16_t kApplyMessage[] =
    u"更新补丁出错，可能是磁盘已满或者游戏程序尚在运行,请关闭所有游戏程序然后再运行此更新程序!";

class UpdateTest : public enginetest::SessionTest {
 protected:
  // Serves a file and returns its item for the patch information.
  std::string ZipBytes(const std::vector<enginetest::ZipEntryFixture>& entries) {
    const testsupport::TempDir scratch;
    EXPECT_TRUE(WriteZip(scratch.path() / "z.zip", entries));
    return scratch.Read("z.zip");
  }
  bool Contains(const std::vector<std::u16string>& texts, std::u16string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

TEST_F(UpdateTest, InstallsCompressedPlainAndArchivedFilesAndMergesResources) {
  const std::string big(200000, 'z');
  PublishUpdate({
      Publish("data/a.bin.z", Deflate(big)),
      Publish("readme.txt", "read me"),
      Publish("res.ZIP", ZipBytes({{"datas/sub/new.dat", "new resource"},
                                   {"datas/base.dat", "replaced base"},
                                   {"docs/guide.txt", "guide"}})),
  });
  auto session = MakeSession();
  RunToEnd(*session);

  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
  EXPECT_TRUE(listener.Texts("message").empty());
  EXPECT_EQ(Read("data/a.bin"), big);
  EXPECT_EQ(Read("readme.txt"), "read me");
  EXPECT_EQ(Read("docs/guide.txt"), "guide");
  EXPECT_EQ(PackContent("SUB\\NEW.DAT"), "new resource");
  EXPECT_EQ(PackContent("BASE.DAT"), "replaced base");
  for (const char* gone : {"data/a.bin.z", "data/a.bin.z.p", "data/a.bin.p", "readme.txt.p",
                           "res.ZIP", "res.ZIP.p", "datas", "download.ifo"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_EQ(InstalledVersion(), 9u);
  EXPECT_TRUE(context.sessionCompleted.load());

  const auto totals = listener.Texts("total");
  for (const char16_t* text : {u"总进度( 1/4 )", u"总进度( 3/4 )", u"总进度( 4/4 )"}) {
    EXPECT_TRUE(Contains(totals, text)) << platform::WideToUtf8(text);
  }
  EXPECT_TRUE(Contains(listener.Texts("status"), u"正在更新 data/a.bin.z"));
  EXPECT_EQ(listener.Texts("unpack"), (std::vector<std::u16string>{
                                          u"正在解压文件... 1 / 3", u"正在解压文件... 2 / 3",
                                          u"正在解压文件... 3 / 3"}));
  EXPECT_TRUE(Contains(listener.Texts("file"), u"更新进度 2/2"));  // two entries merged
  EXPECT_TRUE(Contains(listener.Texts("stage"), u"开始更新文件"));
}

TEST_F(UpdateTest, GbkItemNamesLandUnderTheirUtf8Names) {
  const std::string gbkName = platform::WideToAnsi(u"新/檔案.dat");
  Serve("新/檔案.dat", "chinese");
  PublishUpdate({{gbkName, 7}});
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
  EXPECT_EQ(Read("新/檔案.dat"), "chinese");
  EXPECT_TRUE(Contains(listener.Texts("status"), u"正在更新 新/檔案.dat"));
}

TEST_F(UpdateTest, ItemsInstalledByAnInterruptedRunAreSkippedAndSlotsAdvance) {
  PublishUpdate({{"one.dat", 3}, {"two.dat", 3}, {"three.dat", 3}});
  Write("one.dat.p", "111");
  Write("two.dat", "installed before");
  Write("three.dat.p", "333");
  WriteResumeFile(9, {{"one.dat", 3, 3, 0}, {"two.dat", 3, 3, 1}, {"three.dat", 3, 3, 0}});
  std::string ifoAtEnd;
  listener.onFinished = [&] { ifoAtEnd = Read("download.ifo"); };
  auto session = MakeSession();
  RunToEnd(*session);

  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
  EXPECT_EQ(server.RequestCount(), 3);  // patchver.ini, patchinfo.pfo and the delta index only
  EXPECT_EQ(Read("one.dat"), "111");
  EXPECT_EQ(Read("two.dat"), "installed before");
  EXPECT_EQ(Read("three.dat"), "333");
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(enginetest::RecordAt(ifoAtEnd, i).finished, 1) << "slot " << i;
  }
  EXPECT_EQ(enginetest::RecordAt(ifoAtEnd, 2).Path(), TemporaryPath("three.dat"));
  EXPECT_FALSE(Exists("download.ifo"));
}

// Files of one name in different folders share their entry in the record table; each must still
// be marked in its own slot, or a run interrupted after the first would take the second for
// installed and throw its fetched file away.
TEST_F(UpdateTest, FilesOfOneNameInTwoFoldersAreMarkedEachInItsOwnSlot) {
  PublishUpdate({Publish("a/x.dat", "AAA"), Publish("b/x.dat", "BBBB")});
  std::string ifoAtEnd;
  listener.onFinished = [&] { ifoAtEnd = Read("download.ifo"); };
  auto session = MakeSession();
  RunToEnd(*session);

  EXPECT_EQ(Read("a/x.dat"), "AAA");
  EXPECT_EQ(Read("b/x.dat"), "BBBB");
  const char* names[] = {"a/x.dat", "b/x.dat"};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const net::DownloadRecord record = enginetest::RecordAt(ifoAtEnd, i);
    EXPECT_EQ(record.Path(), TemporaryPath(names[i])) << "slot " << i;
    EXPECT_EQ(record.finished, 1) << "slot " << i;
    EXPECT_EQ(record.totalSize, i == 0 ? 3u : 4u) << "slot " << i;
  }
}

// A run whose list had another order than the plan (an item that fell back from its deltas to
// its whole file came last) left the records in other slots: each file is marked in its own, so a
// stage that fails part way loses none, and the next run fetches nothing again.
TEST_F(UpdateTest, RecordsInAnotherOrderThanThePlanAreMarkedInTheirOwnSlots) {
  PublishUpdate({Publish("one.dat", "111"), Publish("two.dat", "222"), Publish("three.dat", "333")});
  Write("one.dat.p", "111");
  Write("two.dat.p", "222");
  Write("three.dat.p", "333");
  WriteResumeFile(9, {{"two.dat", 3, 3, 0}, {"three.dat", 3, 3, 0}, {"one.dat", 3, 3, 0}});
  Write("three.dat/in-the-way", "x");
  auto failing = MakeSession();
  RunToEnd(*failing);
  ASSERT_EQ(failing->Result(), SessionResult::kFailed);
  const std::string ifo = Read("download.ifo");
  const struct {
    const char* name;
    std::uint8_t finished;
  } slots[] = {{"two.dat", 1}, {"three.dat", 0}, {"one.dat", 1}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(enginetest::RecordAt(ifo, i).Path(), TemporaryPath(slots[i].name)) << "slot " << i;
    EXPECT_EQ(enginetest::RecordAt(ifo, i).finished, slots[i].finished) << "slot " << i;
  }
  std::filesystem::remove_all(dir() / "three.dat");
  auto next = MakeSession();
  RunToEnd(*next);
  EXPECT_EQ(next->Result(), SessionResult::kUpdated) << FailureText(*next);
  EXPECT_EQ(server.RequestCount("/one.dat") + server.RequestCount("/two.dat") + server.RequestCount("/three.dat"), 0);
  EXPECT_EQ(Read("one.dat") + Read("two.dat") + Read("three.dat"), "111222333");
}

// Archives unpack in the plan's order, oldest version first, whatever order their downloads
// ended in: files arrive several at once, so a later archive may land first.
TEST_F(UpdateTest, ArchivesUnpackInThePlansOrderWhateverTheirDownloadsEnded) {
  struct Case {
    int ageOfA;  // seconds before now that a.zip's download ended
    int ageOfB;
  };
  for (const Case c : {Case{100, 200}, Case{200, 100}}) {
    const std::string a = ZipBytes({{"order.txt", "from a"}});
    const std::string b = ZipBytes({{"order.txt", "from b"}});
    PublishUpdate({{"a.zip", static_cast<std::uint32_t>(a.size())},
                   {"b.zip", static_cast<std::uint32_t>(b.size())}});
    Write("a.zip.p", a);
    Write("b.zip.p", b);
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(dir() / "a.zip.p", now - std::chrono::seconds(c.ageOfA));
    std::filesystem::last_write_time(dir() / "b.zip.p", now - std::chrono::seconds(c.ageOfB));
    WriteResumeFile(9, {{"a.zip", static_cast<std::uint32_t>(a.size()), static_cast<std::uint32_t>(a.size()), 0},
                        {"b.zip", static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()), 0}});
    auto session = MakeSession();
    RunToEnd(*session);
    EXPECT_EQ(Read("order.txt"), "from b") << "b.zip comes after a.zip in the plan";
    EXPECT_FALSE(Exists("a.zip"));
    EXPECT_FALSE(Exists("b.zip"));
  }
}

TEST_F(UpdateTest, HostileArchiveEntryWritesNothingOutside) {
  PublishUpdate({Publish("evil.zip", ZipBytes({{"fine.txt", "fine"}, {"../escape.txt", "escaped"}}))});
  auto session = MakeSession();
  RunToEnd(*session);

  EXPECT_FALSE(std::filesystem::exists(dir().parent_path() / "escape.txt"));
  EXPECT_FALSE(Exists("fine.txt"));
  EXPECT_EQ(listener.Texts("message"), (std::vector<std::u16string>{kZipErrorMessage, kApplyMessage}));
  EXPECT_TRUE(listener.Texts("finished").empty());
  EXPECT_EQ(InstalledVersion(), 7u);
  EXPECT_TRUE(context.sessionCompleted.load());
  // The archive is at fault: the next run fetches it again, and nothing else.
  EXPECT_FALSE(Exists("evil.zip"));
  auto next = MakeSession();
  RunToEnd(*next);
  EXPECT_EQ(server.RequestCount("/evil.zip"), 2);
  EXPECT_EQ(next->Result(), SessionResult::kFailed);
}

TEST_F(UpdateTest, ItemsOfSizeZeroAreNeverFetchedAndThePlanCompletes) {
  const std::vector<std::vector<ItemSpec>> plans = {
      {{"a.dat", 2}, {"empty.dat", 0}},
      {{"empty.dat", 0}},
  };
  Serve("a.dat", "AA");
  Serve("empty.dat", "should not be fetched");
  for (const auto& plan : plans) {
    enginetest::RecordingListener fresh;
    PublishUpdate(plan);
    auto session = MakeSession();
    session->SetListener(&fresh);
    RunToEnd(*session);
    EXPECT_EQ(fresh.Texts("finished"), std::vector<std::u16string>{u"更新结束"}) << plan.size();
    EXPECT_EQ(InstalledVersion(), 9u);
  }
  EXPECT_EQ(Read("a.dat"), "AA");
  EXPECT_EQ(server.RequestCount("/empty.dat"), 0);
}

TEST_F(UpdateTest, DownloadProgressTexts) {
  const std::string part(524288, 'p');  // three files of 1 572 864 bytes in all
  PublishUpdate({Publish("1.dat", part), Publish("2.dat", part), Publish("3.dat", part)});
  server.Script("/2.dat", testsupport::Fault::Slow(32768, 60));
  auto session = MakeSession();
  session->SetDownloadLimits({1, 0});  // one file after another, as launchers set to fetch one at a time
  RunToEnd(*session);
  const auto totals = listener.Texts("total");
  EXPECT_TRUE(Contains(totals, u"总进度( 2/3 )  1.50M"));
  const auto files = listener.Of("file");
  const bool sawSecondFile = std::any_of(files.begin(), files.end(), [](const auto& event) {
    return event.total == 524288 && event.text.find(u"文件进度(") == 0 &&
           event.text.find(u"K/512K)      ") != std::u16string::npos;
  });
  EXPECT_TRUE(sawSecondFile);
  EXPECT_EQ(Read("2.dat"), part);
}

TEST_F(UpdateTest, CancelDuringDownloadsAppliesNothing) {
  const std::string part(2000000, 'c');
  PublishUpdate({Publish("slow.dat", part)});
  server.Script("/slow.dat", testsupport::Fault::Slow(16384, 50), 100);
  auto session = MakeSession();
  ASSERT_TRUE(RunUntil(*session, [&] {
    return session->SubState() == 5 && !listener.Texts("file").empty();
  }));
  EXPECT_TRUE(listener.Texts("finished").empty());
  EXPECT_FALSE(Exists("slow.dat"));
  EXPECT_FALSE(context.sessionCompleted.load());
  EXPECT_EQ(InstalledVersion(), 7u);
}

TEST_F(UpdateTest, DownloadedPlanBytesStopAtAFileThatKeepsFailing) {
  const std::string first(300000, 'f');
  PublishUpdate({Publish("first.dat", first), {"missing.dat", 5000}});  // missing.dat: 404 always
  auto session = MakeSession();
  EXPECT_FALSE(session->DownloadedPlanBytes());  // no downloads before the plan runs
  bool stayed = false;  // latched: the check runs again once the session has stopped
  ASSERT_TRUE(RunUntil(*session, [&] {
    stayed = stayed || (server.RequestCount("/missing.dat") >= 3 &&
                        session->DownloadedPlanBytes() == std::optional<std::uint64_t>(first.size()));
    return stayed;
  }));
  // The worker retries the missing file while the plan's bytes stay at the file before it, and
  // the downloads are over once the session has ended.
  EXPECT_FALSE(session->DownloadedPlanBytes());
}

TEST_F(UpdateTest, DownloadedPlanBytesEndWithTheDownloads) {
  PublishUpdate({Publish("a.dat", "AAAA")});
  auto session = MakeSession();
  bool sawApply = false;
  listener.onFinished = [&] { sawApply = !session->DownloadedPlanBytes().has_value(); };
  RunToEnd(*session);
  EXPECT_TRUE(sawApply);  // the apply stage is no download any more
  EXPECT_FALSE(session->DownloadedPlanBytes());
}

// The session's waits for the downloads end on the worker's news, never on their timeout: with a
// watch wait longer than any test, updates of small files (where the worker's end follows the
// last chunk's signal at once, before or after the session waits again) still end by themselves.
TEST_F(UpdateTest, SmallUpdatesNeverWaitOutTheWatchTimeout) {
  const std::vector<std::vector<ItemSpec>> plans = {
      {Publish("one.dat", "1")},
      {Publish("a.dat", "A"), Publish("b.dat", "BB"), Publish("c.dat", "CCC")},
      {Publish("first.dat", std::string(30000, 'f')), {"empty.dat", 0}, Publish("last.dat", "L")},
      {{"nothing.dat", 0}},  // no worker at all
  };
  engine::SessionTiming patient = Timing();
  patient.watchWaitMs = 600000;
  for (const auto& plan : plans) {
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE(plan.front().name + " run " + std::to_string(run));
      SetInstalledVersion(7);
      PublishUpdate(plan);
      listener.Clear();
      auto session = MakeSession();
      session->SetTiming(patient);
      RunToEnd(*session);
      EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
    }
  }
}

class SelfUpdateTest : public UpdateTest {
 protected:
  void RunSelfUpdate(engine::PatchSession& session) {
    ASSERT_TRUE(RunUntil(session, [&] { return session.PatcherDownloaded() || session.SelfUpdateFailed(); }));
  }
};

TEST_F(SelfUpdateTest, ServedExecutableIsHandedOver) {
  Serve("patchver.ini", PatchVersionIni("9,0,0,0", "AutoPatch.exe"));
  Serve("AutoPatch.exe", std::string(300000, 'x'));
  auto session = MakeSession();
  RunSelfUpdate(*session);
  EXPECT_TRUE(session->PatcherDownloaded());
  EXPECT_EQ(Read("vovUdede.exe.p"), std::string(300000, 'x'));
  EXPECT_EQ(listener.Texts("patcher").size(), 1u);
  EXPECT_EQ(listener.Texts("file").back(), u"自动补丁更新完成");
  EXPECT_TRUE(Contains(listener.Texts("file"), u"正在更新补丁程序，0.28M / 0.28M"));
  EXPECT_EQ(server.RequestCount("/patchinfo.pfo"), 0);
  EXPECT_EQ(session->State(), 6);
  EXPECT_EQ(session->SubState(), 4);
}

TEST_F(SelfUpdateTest, EmptyBodyIsNotHandedOver) {
  Serve("patchver.ini", PatchVersionIni("9,0,0,0", "AutoPatch.exe"));
  Serve("AutoPatch.exe", "");
  auto session = MakeSession();
  RunSelfUpdate(*session);
  EXPECT_TRUE(session->SelfUpdateFailed());
  EXPECT_FALSE(session->PatcherDownloaded());
  EXPECT_TRUE(listener.Texts("patcher").empty());
  EXPECT_FALSE(Exists("vovUdede.exe.p"));
}

TEST_F(SelfUpdateTest, MissingExecutableNameSkipsTheSelfUpdate) {
  Serve("patchver.ini", PatchVersionIni("9,0,0,0", ""));
  Serve("patchinfo.pfo", PatchInfoBytes({{9, {}}}));
  SetInstalledVersion(9);
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(server.RequestCount("/"), 0);
  EXPECT_FALSE(session->SelfUpdateFailed());
  EXPECT_FALSE(Exists("vovUdede.exe.p"));
  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"游戏不需要更新"});
}

}  // namespace
}  // namespace engine
