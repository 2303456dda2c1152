// Version texts, the installed version file and the update bookkeeping.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/installed_version.h"
#include "engine/version_four.h"
#include "engine/launcher_version.h"
#include "engine/version_manager.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace engine {
namespace {

TEST(VersionFourTest, ParsesTextsLikeTheServerWritesThem) {
  struct Case {
    std::u16string text;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {u"1,2,3,4", 0x01020304},
      {u"8,12,22,15", 0x080C160F},
      {u" 9, 0,0,0", 0x09000000},
      {u"1,2", 0x01020000},          // missing parts read as 0
      {u"7", 0x07000000},
      {u"", 0},
      {u"1,2,3,4,5", 0x01020304},    // the rest after the third comma is d, read to its first non-digit
      {u"1,x,3,4", 0x01000304},      // no digits give 0
      {u"256,1,1,1", 0x00010101},    // each part is cut to 8 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionFour::Parse(c.text).Packed(), c.packed) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(VersionFourTest, TextRoundTripsPackedValues) {
  EXPECT_EQ(VersionFour::FromPacked(0x01020304).Text(), u"1,2,3,4");
  EXPECT_EQ(VersionFour::Parse(VersionFour::FromPacked(0xFFFEFDFC).Text()).Packed(), 0xFFFEFDFCu);
}

TEST(VersionFourTest, PatcherVersionsCompareAsVersions) {
  const std::uint32_t local = LocalPatcherVersion().Packed();
  EXPECT_FALSE(VersionFour::Parse(u"8,12,22,15").Packed() > local);
  EXPECT_TRUE(VersionFour::Parse(u"8,12,22,16").Packed() > local);
  EXPECT_TRUE(VersionFour::Parse(u"9,0,0,0").Packed() > local);
  EXPECT_FALSE(VersionFour::Parse(u"8,12,21,99").Packed() > local);
}

// The launcher's version as patchctl reads it from an executable's bytes. The records are put
// together at run time, so that this program's own file holds none but its own.
TEST(LauncherVersionTest, TheRecordIsFoundOnlyWhenItHoldsOneExactVersion) {
  using namespace std::string_literals;
  const std::string tag = "autopatch-launcher-version:";
  const struct {
    std::string bytes;
    const char* version;  // nullptr: none found
  } cases[] = {
      {"\x7f" "ELF\0code "s + tag + "8,12,22,16\0\0\0more"s, "8,12,22,16"},
      // The reader's own tag, stored without a version, is not a record.
      {tag + "\0 "s + tag + "9,0,0,0\0"s, "9,0,0,0"},
      {tag + "1,2,3,4\0 "s + tag + "1,2,3,4\0"s, "1,2,3,4"},
      {"no record at all"s, nullptr},
      {tag + "8,12,22\0"s, nullptr},
      {tag + "8,12,22,256\0"s, nullptr},
      {tag + "8,12,22,1x\0"s, nullptr},
      {tag + " 8,12,22,15\0"s, nullptr},
      {tag + "8,12,22,15", nullptr},  // cut off before its end
      {tag + "1,0,0,0\0 "s + tag + "2,0,0,0\0"s, nullptr},
  };
  for (const auto& c : cases) {
    const auto found = FindLauncherVersion(c.bytes);
    if (!c.version) {
      EXPECT_FALSE(found) << c.bytes;
    } else {
      ASSERT_TRUE(found) << c.bytes;
      EXPECT_EQ(found->Text(), platform::Utf8ToWide(c.version));
    }
  }
}

// The version a program reports is the one recorded in its file, where patchctl finds it.
TEST(LauncherVersionTest, ThisProgramReportsTheVersionItsFileCarries) {
  const auto file = platform::ReadWholeFile(platform::CurrentProgramPath());
  ASSERT_TRUE(file);
  const auto recorded = FindLauncherVersion(*file);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(*recorded, LocalPatcherVersion());
}

class InstalledVersionTest : public testsupport::Sandbox {};

TEST_F(InstalledVersionTest, StoresEveryByteInverted) {
  ASSERT_TRUE(WriteInstalledVersion("curpatchinfo.dat", 0x01020304));
  EXPECT_EQ(Read("curpatchinfo.dat"), std::string("\xFB\xFC\xFD\xFE", 4));
  EXPECT_EQ(ReadInstalledVersion("curpatchinfo.dat"), 0x01020304u);
}

TEST_F(InstalledVersionTest, MissingOrShortFileReadsAsZero) {
  EXPECT_EQ(ReadInstalledVersion("curpatchinfo.dat"), 0u);
  Write("curpatchinfo.dat", "\xFB\xFC\xFD");
  EXPECT_EQ(ReadInstalledVersion("curpatchinfo.dat"), 0u);
}

#ifdef _WIN32
// The write of a new version fails (the file is held open by another program, as the game may
// hold it, and cannot be replaced meanwhile): the version recorded before must survive, or the
// next start would find the game too old for any patch.
TEST_F(InstalledVersionTest, AFailedWriteKeepsTheVersionBefore) {
  ASSERT_TRUE(WriteInstalledVersion("curpatchinfo.dat", 0x01000001));
  {
    auto held = platform::File::Open("curpatchinfo.dat", platform::File::Mode::Read);
    ASSERT_TRUE(held);
    EXPECT_FALSE(WriteInstalledVersion("curpatchinfo.dat", 0x01000003));
  }
  EXPECT_EQ(ReadInstalledVersion("curpatchinfo.dat"), 0x01000001u);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) files.push_back(platform::PathToUtf8(entry.path().filename()));
  EXPECT_EQ(files, std::vector<std::string>{"curpatchinfo.dat"});  // no temporary left behind
}
#else
// The write of a new version fails (a file size limit stands in for a full disk): the version
// recorded before must survive, or the next start would find the game too old for any patch.
TEST_F(InstalledVersionTest, AFailedWriteKeepsTheVersionBefore) {
  ASSERT_TRUE(WriteInstalledVersion("curpatchinfo.dat", 0x01000001));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const bool written = WriteInstalledVersion("curpatchinfo.dat", 0x01000003);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadInstalledVersion("curpatchinfo.dat"), 0x01000001u);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) files.push_back(platform::PathToUtf8(entry.path().filename()));
  EXPECT_EQ(files, std::vector<std::string>{"curpatchinfo.dat"});  // no temporary left behind
}
#endif

class BookkeepingTest : public testsupport::Sandbox {
 protected:
  std::u16string Key(std::u16string_view key) {
    return platform::GetProfileString(u"VersionUpdateInfo", key, u"<none>", kVersionManageFile);
  }
};

TEST_F(BookkeepingTest, FirstStartOfAnUpdateCreatesTheFile) {
  VersionManager record;
  const UpdateDecision decision = DecideUpdate(record, kVersionManageFile, 7, 9, false, true);
  EXPECT_FALSE(decision.switchToStandby);
  EXPECT_EQ(Key(u"LastBeginUpdateVersion"), u"0,0,0,7");
  EXPECT_EQ(Key(u"LastTryToUpdateVersion"), u"0,0,0,9");
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
  EXPECT_EQ(Key(u"UpdateInStandbyServer"), u"0");
  EXPECT_EQ(Key(u"FinishOneUpdate"), u"0");
}

TEST_F(BookkeepingTest, SeventhStartOfTheSameUnfinishedUpdateSwitchesToStandby) {
  const int expectedTimes[] = {0, 1, 2, 3, 4, 5, 0, 1};
  for (int start = 0; start < 8; ++start) {
    VersionManager record;  // a fresh run each time: everything comes from the file
    const UpdateDecision decision = DecideUpdate(record, kVersionManageFile, 7, 9, false, true);
    EXPECT_EQ(decision.switchToStandby, start == 6) << "start " << start + 1;
    EXPECT_EQ(Key(u"UpdateTimes"), platform::FormatText(u"%d", {std::int64_t{expectedTimes[start]}}));
    EXPECT_EQ(Key(u"UpdateInStandbyServer"), start == 6 ? u"1" : u"0") << "start " << start + 1;
  }
}

TEST_F(BookkeepingTest, SeventhStartWithoutStandbyHostOnlyRecordsIt) {
  Write(kVersionManageFile,
        "[VersionUpdateInfo]\nLastBeginUpdateVersion=0,0,0,7\nLastTryToUpdateVersion=0,0,0,9\n"
        "UpdateTimes=5\nUpdateInStandbyServer=0\nFinishOneUpdate=0\n");
  VersionManager record;
  EXPECT_FALSE(DecideUpdate(record, kVersionManageFile, 7, 9, false, false).switchToStandby);
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
  EXPECT_EQ(Key(u"UpdateInStandbyServer"), u"1");
}

TEST_F(BookkeepingTest, FinishedOrDifferentUpdateStartsCountingAgain) {
  Write(kVersionManageFile,
        "[VersionUpdateInfo]\nLastBeginUpdateVersion=0,0,0,7\nLastTryToUpdateVersion=0,0,0,9\n"
        "UpdateTimes=3\nUpdateInStandbyServer=0\nFinishOneUpdate=1\n");
  VersionManager record;
  DecideUpdate(record, kVersionManageFile, 7, 9, false, true);
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
  DecideUpdate(record, kVersionManageFile, 7, 9, false, true);
  EXPECT_EQ(Key(u"UpdateTimes"), u"1");
  DecideUpdate(record, kVersionManageFile, 6, 9, false, true);
  EXPECT_EQ(Key(u"UpdateTimes"), u"0");
}

// Any int can stand in the file: a count at or past the limit switches (no overflow on the way),
// one below it counts on.
TEST_F(BookkeepingTest, StoredCountsAtTheEdgesOfIntAreComparedWithoutOverflow) {
  struct Case {
    const char* stored;
    bool switches;
    const char16_t* written;
  };
  const Case cases[] = {{"2147483647", true, u"0"},  {"99999999999", true, u"0"}, {"5", true, u"0"},
                        {"4", false, u"5"},          {"-2147483648", false, u"-2147483646"}};
  for (const Case& c : cases) {
    Write(kVersionManageFile, std::string("[VersionUpdateInfo]\nLastBeginUpdateVersion=0,0,0,7\n"
                                          "LastTryToUpdateVersion=0,0,0,9\nFinishOneUpdate=0\nUpdateTimes=") +
                                  c.stored + "\n");
    VersionManager record;
    EXPECT_EQ(DecideUpdate(record, kVersionManageFile, 7, 9, false, true).switchToStandby, c.switches) << c.stored;
    EXPECT_EQ(Key(u"UpdateTimes"), c.written) << c.stored;
    EXPECT_EQ(Key(u"UpdateInStandbyServer"), c.switches ? u"1" : u"0") << c.stored;
  }
}

TEST_F(BookkeepingTest, StandbyRequestSwitchesOnlyWithAHost) {
  VersionManager record;
  EXPECT_TRUE(DecideUpdate(record, kVersionManageFile, 7, 9, true, true).switchToStandby);
  EXPECT_EQ(Key(u"UpdateInStandbyServer"), u"1");
  EXPECT_FALSE(DecideUpdate(record, kVersionManageFile, 7, 9, true, false).switchToStandby);
}

TEST_F(BookkeepingTest, VersionTextsReadAndWriteBackUnchanged) {
  Write(kVersionManageFile, "[VersionUpdateInfo]\nLastBeginUpdateVersion=1,2,3,4\n");
  VersionManager record;
  record.Load(kVersionManageFile);
  EXPECT_EQ(record.lastBeginVersion, 0x01020304u);
  EXPECT_EQ(record.updateTimes, 0);
  record.Save(kVersionManageFile);
  EXPECT_EQ(Key(u"LastBeginUpdateVersion"), u"1,2,3,4");
}

}  // namespace
}  // namespace engine
