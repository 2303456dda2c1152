// The rules a repair decides by, and the quick check of an install at the launcher's start: a
// changed size or time, or a missing file, offers a repair; the game's own files and a state of
// another version do not count.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/install_state.h"
#include "engine/installed_version.h"
#include "engine/repair_policy.h"
#include "store/install_record.h"
#include "support/sandbox.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The shown DecideContent cases check that a file marked as the player's is kept when present and
// written when missing, and that any other present file is mended unless the third flag is set, in
// which case it is kept.
TEST(RepairPolicy, EachFileAndThePackGetTheCheapestSoundAction) {
  EXPECT_EQ(DecideContent(false, false, false), ContentAction::kWrite);
  EXPECT_EQ(DecideContent(true, false, false), ContentAction::kWrite) << "the game's own file, missing";
  EXPECT_EQ(DecideContent(true, true, false), ContentAction::kKeep) << "the player's settings stay";
  EXPECT_EQ(DecideContent(false, true, false), ContentAction::kMend);
  EXPECT_EQ(DecideContent(false, true, true), ContentAction::kKeep);
  // PackFacts is filled by position; fields not given take their default initializers, or false.
  const struct {
    const char* what;
    PackFacts facts;
    PackAction action;
  } cases[] = {
      {"no entries recorded", {false, false, true}, PackAction::kKeep},
      {"whole", {true, true}, PackAction::kKeep},
      {"unreadable", {true, false}, PackAction::kRebuild},
      {"an entry missing", {true, true, true}, PackAction::kRebuild},
      {"an entry resized", {true, true, false, true}, PackAction::kRebuild},
      {"an entry damaged", {true, true, false, false, true}, PackAction::kMendInPlace},
      {"damaged where entries share bytes", {true, true, false, false, true, true}, PackAction::kRebuild},
      {"extras listed", {true, true, false, false, false, false, true, false}, PackAction::kKeep},
      {"extras removed", {true, true, false, false, false, false, true, true}, PackAction::kRebuild},
  };
  // Each case's name goes into the failure message, so a broken case is named.
  for (const auto& c : cases) EXPECT_EQ(DecidePack(c.facts), c.action) << c.what;
  // Each shown case drops the earliest true flag. Together they check a precedence: held, then
  // copy, then work folder, then fetch.
  EXPECT_EQ(DecideSource(true, true, true), PieceSource::kHeld);
  EXPECT_EQ(DecideSource(false, true, true), PieceSource::kCopy);
  EXPECT_EQ(DecideSource(false, false, true), PieceSource::kWorkFolder);
  EXPECT_EQ(DecideSource(false, false, false), PieceSource::kFetch);
}

// Each test starts from an install whose two files match the written state, and whose
// curpatchinfo.dat holds the same version as that state.
class QuickCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.Write("bin/game.exe", "game");
    temp_.Write("config.ini", "mine");
    record_.version = 0x01000003;
    record_.playerFiles = {"config.ini"};
    // Both recorded sizes are 4, the byte count of "game" and of "mine". Until a test changes a
    // file, the quick check finds nothing.
    record_.files = {{"bin/game.exe", 4, {}, {}}, {"config.ini", 4, {}, {}}};
    ASSERT_TRUE(WriteInstalledVersion(temp_.path() / "curpatchinfo.dat", record_.version));
    ASSERT_TRUE(WriteInstallState(temp_.path(), record_));
  }
  testsupport::TempDir temp_;
  store::InstallRecord record_;
};

TEST_F(QuickCheckTest, AChangedOrMissingGameFileOffersARepairAndNothingElseDoes) {
  EXPECT_EQ(QuickCheckInstall(temp_.path()).verdict, QuickCheck::Verdict::kUnchanged);
  // config.ini is listed among playerFiles, so a changed size here still reads as unchanged.
  temp_.Write("config.ini", "changed by the game");
  EXPECT_EQ(QuickCheckInstall(temp_.path()).verdict, QuickCheck::Verdict::kUnchanged);
  EXPECT_FALSE(fs::exists(temp_.path() / ".autopatch-store")) << "the state's work folder is left empty and removed";

  const fs::path game = temp_.path() / "bin" / "game.exe";
  // The size stays 4. Only the hour taken off the modification time marks game.exe as changed.
  fs::last_write_time(game, fs::last_write_time(game) - std::chrono::hours(1));
  QuickCheck check = QuickCheckInstall(temp_.path());
  EXPECT_EQ(check.verdict, QuickCheck::Verdict::kChanged);
  EXPECT_TRUE(check.offerRepair);
  EXPECT_EQ(check.changed, std::vector<std::string>{"bin/game.exe"});
  fs::remove(game);
  EXPECT_TRUE(QuickCheckInstall(temp_.path()).offerRepair);
}

TEST_F(QuickCheckTest, AStateOfAnotherVersionIsNoCheckUntilAnUpdateCarriesItForward) {
  ASSERT_TRUE(WriteInstalledVersion(temp_.path() / "curpatchinfo.dat", 0x01000004));
  // The installed version no longer matches the state's version, so the state is not used for a
  // check.
  EXPECT_EQ(QuickCheckInstall(temp_.path()).verdict, QuickCheck::Verdict::kNeverChecked);
  // The refresh goes forward only from the version the state records, 0x01000003.
  EXPECT_FALSE(RefreshInstallState(temp_.path(), 0x01000002, 0x01000004)) << "not the version it was of";
  ASSERT_TRUE(RefreshInstallState(temp_.path(), 0x01000003, 0x01000004));
  EXPECT_EQ(QuickCheckInstall(temp_.path()).verdict, QuickCheck::Verdict::kUnchanged);
  // A state file with a line that does not parse counts as never checked, not as changed.
  temp_.Write("installstate.txt", "autopatch-install-state 1\nversion\t1.0.0.4\nfile\tnot a line\n");
  EXPECT_EQ(QuickCheckInstall(temp_.path()).verdict, QuickCheck::Verdict::kNeverChecked);
}

}  // namespace
}  // namespace engine
