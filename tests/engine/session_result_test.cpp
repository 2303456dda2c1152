// How a session ends, as a value its owner branches on, and the first failure it names (what,
// file, system error) when a stage fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/debug_output.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "session_fixture.h"
#include "zip_fixture.h"
#include "support/linux_only.h"
#include "support/system_text.h"

namespace engine {
namespace {

using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;

class SessionResultTest : public enginetest::SessionTest {
 protected:
  // Runs a fresh session until it has decided (a self-update idles after deciding).
  std::unique_ptr<PatchSession> RunDecided() {
    auto session = MakeSession();
    // Waits for Result() to leave kNone rather than for the end, because a self-updating session
    // idles after deciding; RunUntil then stops and joins it.
    EXPECT_TRUE(RunUntil(*session, [&] { return session->Result() != SessionResult::kNone; }));
    return session;
  }
};

TEST_F(SessionResultTest, EachEndDecidesItsResult) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    SessionResult expected;
  };
  // Each case arranges the server files and installed version on top of the fixture's defaults.
  const Case cases[] = {
      {"current", [&] { PublishUpdate({}); SetInstalledVersion(9); }, SessionResult::kCurrent},
      {"updated", [&] { PublishUpdate({Publish("a.dat", "AAAA")}); }, SessionResult::kUpdated},
      {"too old", [&] { PublishUpdate({}); SetInstalledVersion(3); }, SessionResult::kTooOld},
      {"new patcher",
       [&] {
         // "9,0,0,0" is above the default 8,12,22,15, so the session takes the self-update path.
         Serve("patchver.ini", PatchVersionIni("9,0,0,0", "AutoPatch.exe"));
         Serve("AutoPatch.exe", "MZ new patcher");
       },
       SessionResult::kNewPatcher},
      {"empty patcher",
       [&] {
         Serve("patchver.ini", PatchVersionIni("9,0,0,0", "AutoPatch.exe"));
         // Same newer version, but an empty patcher body ends in kFailed instead of kNewPatcher.
         Serve("AutoPatch.exe", "");
       },
       SessionResult::kFailed},
      {"unsafe patch information",
       [&] { PublishUpdate({{"../outside.dat", 2}}); }, SessionResult::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-served each round because the patcher cases overwrite patchver.ini and the sandbox is
    // shared by all cases.
    Serve("patchver.ini", PatchVersionIni("8,12,22,15", "AutoPatch.exe"));
    c.arrange();
    EXPECT_EQ(RunDecided()->Result(), c.expected);
  }
}

// Stopped by its owner: during the downloads that is a stop, while a failing stage was being
// repeated it is that stage's failure.
TEST_F(SessionResultTest, AStoppedSessionIsStoppedUnlessItsStageWasFailing) {
  // A large file sent slowly keeps the session in its downloads (SubState 5) long enough to stop
  // it there.
  PublishUpdate({Publish("slow.dat", std::string(2000000, 's'))});
  server.Script("/slow.dat", testsupport::Fault::Slow(16384, 50), 100);
  auto downloading = MakeSession();
  ASSERT_TRUE(RunUntil(*downloading, [&] { return downloading->SubState() == 5; }));
  EXPECT_EQ(downloading->Result(), SessionResult::kStopped);
  EXPECT_FALSE(downloading->FirstFailure()) << FailureText(*downloading);

  // Every patchinfo request gets 503, so that stage keeps repeating; stopping after its first
  // error report makes the result that stage's failure, naming the URL.
  server.Script("/patchinfo.pfo", testsupport::Fault::Status(503), 1000000);
  auto repeating = MakeSession();
  ASSERT_TRUE(RunUntil(*repeating, [&] { return !listener.Errors().empty(); }));
  EXPECT_EQ(repeating->Result(), SessionResult::kFailed);
  EXPECT_EQ(FailureText(*repeating),
            "status 503 from http://" + platform::WideToUtf8(server.Host16()) + "/patchinfo.pfo");
}

TEST_F(SessionResultTest, AFailingApplyNamesItsFileAndCause) {
  // A zip with one entry whose name climbs out of the folder, kept as bytes after the scratch
  // folder goes.
  const std::string zip = [] {
    const testsupport::TempDir scratch;
    enginetest::WriteZip(scratch.path() / "z.zip", {{"../climb.txt", "out"}});
    return scratch.Read("z.zip");
  }();
  struct Case {
    const char* name;
    ItemSpec item;
    std::function<void()> obstacle;
    std::string failure;
  };
  // Each obstacle is made after PublishUpdate, right before the session runs.
  const Case cases[] = {
      {"plain file onto a folder", Publish("sub/a.dat", "AAAA"),
       [&] { Write("sub/a.dat/in the way", "x"); },
       "cannot rename " + testsupport::NativeName("sub/a.dat.p") + " to " + testsupport::NativeName("sub/a.dat") +
           ": " + testsupport::CauseText(testsupport::Cause::kIsADirectory)},
      {"damaged compressed file", Publish("b.bin.z", "not a zlib stream"), [] {},
       "cannot inflate (damaged, or the disk is full) b.bin.z.p"},
      {"archive entry leaving the game", Publish("c.zip", zip), [] {},
       "an entry leaving the game folder in c.zip: ../climb.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublishUpdate({c.item});
    c.obstacle();
    auto session = MakeSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(FailureText(*session), c.failure);
    // A failed apply never records the target version, so the game stays at 7.
    EXPECT_EQ(InstalledVersion(), 7u);
  }
}

// The files are in place, so the update counts; the version that was not recorded is named (the
// next run updates again).
TEST_F(SessionResultTest, AnUpdateWhoseVersionCannotBeRecordedNamesIt) {
  PublishUpdate({Publish("a.dat", "AAAA")});
  Write("curpatchinfo.dat.p/in the way", "x");  // the new version is written beside the file first
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(session->Result(), SessionResult::kUpdated);
  // The failure is still named even though the result counts as updated.
  EXPECT_EQ(FailureText(*session), "cannot record the new version in curpatchinfo.dat");
  EXPECT_EQ(Read("a.dat"), "AAAA");
  EXPECT_EQ(InstalledVersion(), 7u);
}

#ifdef _WIN32
// On Windows the test is only declared, with the reason it cannot run there.
LINUX_ONLY_TEST_F(SessionResultTest, TheFailureIsWrittenAsADebuggerOutputLine,
                  "the line goes to standard error on Linux; on Windows to the debugger, which a test cannot read")
#else
TEST_F(SessionResultTest, TheFailureIsWrittenAsADebuggerOutputLine) {
  PublishUpdate({Publish("a.dat", "AAAA")});
  // A folder where a.dat goes makes the rename of a.dat.p fail, as in the first case of
  // AFailingApplyNamesItsFileAndCause.
  Write("a.dat/in the way", "x");
  auto session = MakeSession();
  // Output is enabled and standard error captured before the run, then disabled after capture, so
  // the line lands in the capture and later tests print nothing.
  platform::EnableDebugOutput(true);
  testing::internal::CaptureStderr();
  RunToEnd(*session);
  const std::string output = testing::internal::GetCapturedStderr();
  platform::EnableDebugOutput(false);
  // On Linux the cause is the system's text for a directory in the way, and the line ends with a
  // newline.
  EXPECT_NE(output.find("cannot rename a.dat.p to a.dat: Is a directory\n"), std::string::npos) << output;
}
#endif

}  // namespace
}  // namespace engine
