// The session up to the download plan: connection, patch version file, patcher version check,
// patch information and the decision that follows, bookkeeping, cancellation.
#include <gtest/gtest.h>

#include "branding.h"
#include "engine/version_manager.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "session_fixture.h"

namespace engine {
namespace {

using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;

class PatchSessionTest : public enginetest::SessionTest {};

// The server is started and then stopped, so its host refuses connections and the first request
// fails.
TEST_F(PatchSessionTest, FailedFirstConnectionReportsId3OnceAndNamesTheServer) {
  testsupport::TestHttpServer closed;
  const std::u16string host = closed.Host16();
  closed.Stop();
  PatchSession session(context);
  session.SetListener(&listener);
  session.SetPatchServer(host);
  session.Start();
  session.Join();
  EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorNoConnection});
  // The error is the only report: nothing about stages or progress precedes it.
  EXPECT_EQ(listener.Events().size(), 1u);
  EXPECT_EQ(session.IsRunning(), 0u);
  EXPECT_EQ(session.State(), -1);
  EXPECT_EQ(session.Result(), SessionResult::kNoConnection);
  EXPECT_EQ(FailureText(session), "cannot connect to " + platform::WideToUtf8(host));
  // State and SubState both end at -1 after a failed connection.
  EXPECT_EQ(session.SubState(), -1);
}

TEST_F(PatchSessionTest, PatcherVersionDecidesBetweenSelfUpdateAndGamePatch) {
  struct Case {
    const char* version;
    bool selfUpdate;
  };
  // Versions are compared field by field: 8,12,22,16 and 9,0,0,0 are newer than 8,12,22,15 and
  // self-update, while 8,12,21,99 is older despite its large last field.
  const Case cases[] = {{"8,12,22,15", false}, {"8,12,22,16", true}, {"9,0,0,0", true},
                        {"8,12,21,99", false}};
  Serve("AutoPatch.exe", "new patcher bytes");
  Serve("patchinfo.pfo", PatchInfoBytes({}));
  SetInstalledVersion(5);
  for (const auto& c : cases) {
    Serve("patchver.ini", PatchVersionIni(c.version, "AutoPatch.exe"));
    enginetest::RecordingListener fresh;
    auto session = MakeSession();
    session->SetListener(&fresh);
    // The server keeps counting across cases, so only the difference since this case started is
    // checked.
    const int before = server.RequestCount("/AutoPatch.exe");
    // The game-patch cases end by themselves before PatcherDownloaded could hold, which RunUntil
    // also accepts.
    ASSERT_TRUE(RunUntil(*session, [&] { return session->PatcherDownloaded(); })) << c.version;
    EXPECT_EQ(server.RequestCount("/AutoPatch.exe") - before, c.selfUpdate ? 1 : 0) << c.version;
    EXPECT_EQ(fresh.Texts("patcher").size(), c.selfUpdate ? 1u : 0u) << c.version;
    EXPECT_EQ(fresh.Texts("finished"), c.selfUpdate ? std::vector<std::u16string>{}
                                                    : std::vector<std::u16string>{u"游戏不需要更新"})
        << c.version;
  }
}

TEST_F(PatchSessionTest, PatchRecordsDecideTheTarget) {
  // With records 5, 7 and 9, a game at 7 fetches only seven.dat; five.dat belongs to a version
  // below every current version tried, so it is never requested.
  const std::string info = PatchInfoBytes({{5, {{"five.dat", 4}}}, {7, {{"seven.dat", 5}}}, {9, {}}});
  Serve("patchinfo.pfo", info);
  Serve("five.dat", "5555");
  Serve("seven.dat", "77777");
  const std::u16string tooOld = std::u16string(u"您的游戏版本过低，建议去 ") + branding::kWebsiteHost +
                                u" 下载最新游戏安装包！";
  struct Case {
    std::uint32_t current;
    const char16_t* finished;  // null: no OnFinished
    std::uint32_t installedAfter;
    bool completed;
    bool downloadsSeven;
  };
  const Case cases[] = {
      {7, u"更新结束", 9, true, true},
      {9, u"游戏不需要更新", 9, true, false},
      {12, u"游戏不需要更新", 12, true, false},  // counts as the newest; the file is not rewritten
      {3, nullptr, 3, false, false},
      {6, u"游戏不需要更新", 9, true, false},    // no record for 6: 9 recorded, nothing fetched
  };
  for (const auto& c : cases) {
    SetInstalledVersion(c.current);
    enginetest::RecordingListener fresh;
    // The context is shared by all cases, so its completion flag is cleared before each session.
    context.sessionCompleted = false;
    auto session = MakeSession();
    session->SetListener(&fresh);
    session->SetDisplay(&fresh);
    const int before = server.RequestCount("/seven.dat");
    RunToEnd(*session);
    // Set after RunToEnd, so it labels only the expectations below.
    SCOPED_TRACE(c.current);
    if (c.finished) {
      EXPECT_EQ(fresh.Texts("finished"), std::vector<std::u16string>{c.finished});
    } else {
      EXPECT_TRUE(fresh.Texts("finished").empty());
      const auto file = fresh.Of("file");
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file.back().text, tooOld);
      // The too-old text appears on the file line without moving its bar.
      EXPECT_FALSE(file.back().setBar);
    }
    EXPECT_EQ(InstalledVersion(), c.installedAfter);
    EXPECT_EQ(context.sessionCompleted.load(), c.completed);
    EXPECT_EQ(server.RequestCount("/seven.dat") - before, c.downloadsSeven ? 1 : 0);
    EXPECT_EQ(server.RequestCount("/five.dat"), 0);
    EXPECT_TRUE(fresh.Errors().empty());
  }
  EXPECT_EQ(Read("seven.dat"), "77777");
}

TEST_F(PatchSessionTest, EmptyPatchInformation) {
  Serve("patchinfo.pfo", PatchInfoBytes({}));
  SetInstalledVersion(4);
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"游戏不需要更新"});
  // With no records the current version reads as 0, yet a game at 4 is told no update is needed.
  EXPECT_EQ(session->CurrentVersion(), 0u);

  // A game at 0 with no records is told its version is too old instead.
  SetInstalledVersion(0);
  enginetest::RecordingListener fresh;
  context.sessionCompleted = false;
  auto second = MakeSession();
  second->SetListener(&fresh);
  RunToEnd(*second);
  EXPECT_TRUE(fresh.Texts("finished").empty());
  EXPECT_FALSE(context.sessionCompleted.load());
  EXPECT_EQ(fresh.Of("file").back().text.find(u"您的游戏版本过低"), 0u);
}

TEST_F(PatchSessionTest, TruncatedPatchInformationUsesTheCompleteRecords) {
  std::string info = PatchInfoBytes({{7, {{"a.dat", 3}}}, {9, {}}, {11, {{"cut.dat", 1}}}});
  // The three lost bytes cut into the last record, so only the records for 7 and 9 are whole.
  info.resize(info.size() - 3);  // the last record's name loses its end
  info.replace(0, 1, "\x03");
  Serve("patchinfo.pfo", info);
  Serve("a.dat", "AAA");
  SetInstalledVersion(7);
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
  EXPECT_EQ(InstalledVersion(), 9u);
  EXPECT_EQ(Read("a.dat"), "AAA");
  EXPECT_TRUE(listener.Errors().empty());
}

// One unsafe name refuses the whole patch information: the safe item is not fetched and no
// download or version-manage file is written.
TEST_F(PatchSessionTest, UnsafeItemNameRefusesThePatchInformation) {
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"ok.dat", 2}, {"../outside.dat", 2}}}, {9, {}}}));
  Serve("ok.dat", "OK");
  SetInstalledVersion(7);
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorBadPatchInfo});
  EXPECT_EQ(server.RequestCount("/ok.dat"), 0);
  EXPECT_FALSE(Exists("ok.dat"));
  EXPECT_FALSE(Exists("download.ifo"));
  EXPECT_FALSE(Exists(kVersionManageFile));
  EXPECT_EQ(InstalledVersion(), 7u);
}

TEST_F(PatchSessionTest, FailedPatchInformationRepeatsUntilCancelled) {
  // Every patchinfo request fails, so that stage repeats, reporting kErrorBadPatchInfo each time.
  server.Script("/patchinfo.pfo", testsupport::Fault::Status(503), 1000000);
  SetInstalledVersion(7);
  auto session = MakeSession();
  ASSERT_TRUE(RunUntil(*session, [&] { return listener.Errors().size() >= 2; }));
  const auto errors = listener.Errors();
  EXPECT_EQ(errors, std::vector<unsigned>(errors.size(), kErrorBadPatchInfo));
  // Still at the patch information stage (2, substep 0) when stopped.
  EXPECT_EQ(session->State(), 2);
  EXPECT_EQ(session->SubState(), 0);
  EXPECT_TRUE(listener.Texts("finished").empty());
  // The finished flag here is the one RunUntil set to stop the session.
  EXPECT_EQ(session->IsFinished(), 1u);
}

TEST_F(PatchSessionTest, PatchInformationProgressText) {
  // 1 101 005 bytes (1.05 MB): 12 bytes of headers, then items of 11 bytes plus their names.
  std::vector<ItemSpec> items(18, ItemSpec{std::string(60000, 'n'), 1});
  // The last name fills the file to the byte: 1101005 - 12 - 18 * 60011 - 11 leaves 20784 bytes.
  items.push_back({std::string(1101005 - 12 - 18 * 60011 - 11, 'm'), 1});
  Serve("patchinfo.pfo", PatchInfoBytes({{7, items}}));
  SetInstalledVersion(7);
  auto session = MakeSession();
  RunToEnd(*session);
  ASSERT_GE(server.BodyBytesSent(), 1101005u);
  const auto file = listener.Texts("file");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), u"正在下载补丁信息文件，1.5M / 1.5M");  // 1.05 MB without zero padding
}

TEST_F(PatchSessionTest, PatchDirectoryPrefixesEveryUrl) {
  // The version file here names no executable, and the session's directory "a/b" puts /a/b before
  // each request path.
  Serve("patchver.ini", PatchVersionIni("8,12,22,15", ""), "a/b");
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"x.dat", 1}}}, {9, {}}}), "a/b");
  Serve("x.dat", "X", "a/b");
  SetInstalledVersion(7);
  auto session = MakeSession(u"a/b");
  RunToEnd(*session);
  EXPECT_EQ(server.RequestCount("/a/b/patchver.ini"), 1);
  EXPECT_EQ(server.RequestCount("/a/b/x.dat"), 1);
  EXPECT_EQ(Read("x.dat"), "X");
}

class BookkeepingSessionTest : public enginetest::SessionTest {
 protected:
  // An empty string when the key or the version-manage file is missing.
  std::u16string Key(std::u16string_view key) {
    return platform::GetProfileString(u"VersionUpdateInfo", key, u"", dir() / kVersionManageFile);
  }
};

// Each of the first six starts is stopped once its downloads begin; the seventh, run to its end,
// takes the patch file from the standby server.
TEST_F(BookkeepingSessionTest, SeventhUnfinishedStartMovesToTheStandbyServer) {
  // The primary publishes the patch information below "sub" but never the patch file.
  Serve("patchver.ini", PatchVersionIni("8,12,22,15", ""), "sub");
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", 4}}}, {9, {}}}), "sub");
  testsupport::TestHttpServer standby;
  standby.AddFile("/a.dat", "AAAA");
  SetInstalledVersion(7);
  for (int start = 1; start <= 7; ++start) {
    auto session = MakeSession(u"sub");
    serverdir::ServerState chosen;
    chosen.standbyPatchServer = standby.Host16();
    session->SetServer(chosen);
    if (start < 7) {
      // Stop each start once its downloads are under way: an unfinished update.
      ASSERT_TRUE(RunUntil(*session, [&] { return session->SubState() == 5; })) << start;
      // While a start is under way the count reads one less than its number: start 1 sees 0, start
      // 6 sees 5.
      EXPECT_EQ(Key(u"UpdateTimes"), platform::FormatText(u"%d", {std::int64_t{start - 1}}));
      EXPECT_EQ(standby.RequestCount(), 0);
    } else {
      RunToEnd(*session);
    }
  }
  EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
  EXPECT_EQ(standby.RequestCount("/a.dat"), 1);  // host and directory changed before the plan
  EXPECT_EQ(Read("a.dat"), "AAAA");
  EXPECT_EQ(Key(u"UpdateInStandbyServer"), u"1");
  EXPECT_EQ(Key(u"FinishOneUpdate"), u"1");
  // A finished update resets the count of unfinished starts.
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
  EXPECT_EQ(InstalledVersion(), 9u);
}

TEST_F(BookkeepingSessionTest, UpToDateGameRecordsAFinishedUpdate) {
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", 4}}}, {9, {}}}));
  SetInstalledVersion(9);
  auto session = MakeSession();
  RunToEnd(*session);
  // The up-to-date version 9 is recorded in four-field form, 0,0,0,9.
  EXPECT_EQ(Key(u"LastBeginUpdateVersion"), u"0,0,0,9");
  EXPECT_EQ(Key(u"LastTryToUpdateVersion"), u"0,0,0,9");
  EXPECT_EQ(Key(u"FinishOneUpdate"), u"1");
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
}

TEST_F(BookkeepingSessionTest, SessionWithoutListenerStillEnds) {
  Serve("patchinfo.pfo", PatchInfoBytes({{9, {}}}));
  SetInstalledVersion(9);
  auto session = MakeSession();
  // With no listener or display the session still ends and marks the context completed.
  session->SetListener(nullptr);
  session->SetDisplay(nullptr);
  RunToEnd(*session);
  EXPECT_TRUE(context.sessionCompleted.load());
}

}  // namespace
}  // namespace engine
