/*
 * Checks the settings layer against a sandbox: the patch defaults and remembered selection in
 * PatchInfo.ini, the tip texts and the download limits. It also covers the game's key, which is a
 * registry key redirected per test on Windows and an .ini file under XDG_CONFIG_HOME elsewhere.
 * The ini files are written in the encoding that WideToAnsi gives, so the Chinese values read back
 * unchanged.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>

#include "branding.h"
#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

#ifdef _WIN32
// The game's key lies below HKEY_CURRENT_USER, which is redirected to a key of the test's own for
// as long as the test runs: the machine's own key of the game is never read or changed.
class SettingsTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The key is named after the sandbox folder, so tests running side by side get separate keys.
    root_ = L"Software\\AutopatchTest\\" + dir().filename().wstring();
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user_,
                                nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
  }
  // The override is lifted first, so RegDeleteTreeW below removes root_ from the real
  // HKEY_CURRENT_USER instead of looking inside the redirected key.
  void TearDown() override {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (user_) ::RegCloseKey(user_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    Sandbox::TearDown();
  }
  bool GameKeyExists() const {
    HKEY key = nullptr;
    // The key is opened relative to user_, so only the test's own key is looked at.
    if (::RegOpenKeyExW(user_, L"Software\\Melodane", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
  }

 private:
  std::wstring root_;
  HKEY user_ = nullptr;
};
#else
class SettingsTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    testsupport::SetEnvironment("XDG_CONFIG_HOME", dir());
  }
  // The key store keeps each key as an .ini file below XDG_CONFIG_HOME, so the game's key shows up
  // at this path in the sandbox.
  bool GameKeyExists() const { return Exists("autopatch/registry/Software/Melodane.ini"); }
};
#endif

std::string Gbk(std::u16string_view text) { return platform::WideToAnsi(text); }

TEST_F(SettingsTest, FirstStartCreatesTheFileWithThePatchDefaults) {
  app::WritePatchDefaults();
  // A newly created file gets "\r\n" line ends and the keys in the order IP, SubForder,
  // PatchVersion; no selection is remembered.
  EXPECT_EQ(Read("PatchInfo.ini"), "[PatchInfo]\r\nIP=" + platform::WideToUtf8(branding::kDefaultPatchServer) +
                                       "\r\nSubForder=download\r\nPatchVersion=8,12,22,15\r\n");
  EXPECT_EQ(app::ReadRememberedSelection().region, u"");
  EXPECT_EQ(app::ReadRememberedSelection().server, u"");
}

TEST_F(SettingsTest, DefaultsOverwriteOnlyTheirOwnKeys) {
  const std::string before = Gbk(u"[CurrentRegion]\nRegionName=电信一区\n[PatchInfo]\nIP=old.host\nExtra=1\n");
  Write("PatchInfo.ini", before);
  app::WritePatchDefaults();
  EXPECT_EQ(Read("PatchInfo.ini"), Gbk(u"[CurrentRegion]\nRegionName=电信一区\n[PatchInfo]\nIP=") +
                                       platform::WideToUtf8(branding::kDefaultPatchServer) +
                                       "\nExtra=1\nSubForder=download\nPatchVersion=8,12,22,15\n");
}

TEST_F(SettingsTest, ReadsTheRememberedSelectionFromTheCurrentDirectory) {
  Write("PatchInfo.ini", Gbk(u"[CurrentRegion]\r\nRegionName=电信一区\r\nServerOrigionName=精英:1\r\n"));
  Write("other/PatchInfo.ini", Gbk(u"[CurrentRegion]\r\nRegionName=\r\nServerOrigionName=推荐服\r\n"));
  app::RememberedSelection here = app::ReadRememberedSelection();
  EXPECT_EQ(here.region, u"电信一区");
  EXPECT_EQ(here.server, u"精英:1");
  ASSERT_TRUE(platform::ChangeCurrentDirectory(dir() / "other"));
  app::RememberedSelection there = app::ReadRememberedSelection();
  EXPECT_EQ(there.region, u"");  // picked in the recommended strip
  EXPECT_EQ(there.server, u"推荐服");
  // The path follows the current directory, not the folder the program was started in.
  EXPECT_EQ(app::PatchInfoPath(), dir() / "other" / "PatchInfo.ini");
}

TEST_F(SettingsTest, TipsReplaceOnlyDefaultsWithAValue) {
  Write("PatchInfo.ini", Gbk(u"[TipOnEnterTestServer]\r\nTitle=测试服\r\nText=第一行\\n第二行\r\n"
                             u"[TipOnEnterNormalServer]\r\nTitle=\r\n"));
  app::Tips tips{u"默认标题", u"默认内容", u"普通标题", u"普通内容"};
  app::ReadTips(tips);
  // A non-empty value replaces the default, and the "\\n" in Text becomes a real line feed.
  EXPECT_EQ(tips.testServerTitle, u"测试服");
  EXPECT_EQ(tips.testServerText, u"第一行\n第二行");
  // The empty Title in TipOnEnterNormalServer and the missing Text both leave their defaults.
  EXPECT_EQ(tips.normalServerTitle, u"普通标题");
  EXPECT_EQ(tips.normalServerText, u"普通内容");
}

TEST_F(SettingsTest, GameRegistryKeyIsCreatedAndItsVersionRead) {
  // The first read finds no version but creates the key, as the next check shows.
  EXPECT_FALSE(app::ReadGameRegistryVersion());
  EXPECT_TRUE(GameKeyExists());
  ASSERT_TRUE(platform::KeyStore::OpenOrCreate(app::kGameRegistryKey).SetString(u"Version", u"8,12,22,15"));
  EXPECT_EQ(app::ReadGameRegistryVersion(), u"8,12,22,15");
}

// The launcher's own download section: a number of files within 1 to 64 and a rate in curl's
// form are taken, anything else leaves the default (six files, no cap).
TEST_F(SettingsTest, DownloadLimitsTakeOnlyValuesInRange) {
  struct Case {
    const char* section;
    std::size_t files;
    std::uint64_t bytesPerSecond;
  };
  // 500K gives 500 * 1024 = 512000 and 2M gives 2 << 20 = 2097152, while a bare number counts
  // bytes. A count of 0, 65 or 4x and a rate of fast, -5K or empty each fall back to the default.
  const Case cases[] = {
      {"", 6, 0},
      {"ParallelFiles=8\r\nLimitRate=500K\r\n", 8, 500 * 1024},
      {"ParallelFiles=1\r\nLimitRate=2M\r\n", 1, 2 << 20},
      {"ParallelFiles=64\r\nLimitRate=1000\r\n", 64, 1000},
      {"ParallelFiles=0\r\nLimitRate=fast\r\n", 6, 0},
      {"ParallelFiles=65\r\nLimitRate=-5K\r\n", 6, 0},
      {"ParallelFiles=4x\r\nLimitRate=\r\n", 6, 0},
  };
  for (const Case& test : cases) {
    // Each case rewrites the whole file, so no case sees the previous one's values.
    Write("PatchInfo.ini", std::string("[PatchInfo]\r\nIP=a.host\r\n[vovUdedeDownload]\r\n") + test.section);
    const net::DownloadLimits limits = app::ReadDownloadLimits();
    EXPECT_EQ(limits.parallelFiles, test.files) << test.section;
    EXPECT_EQ(limits.bytesPerSecond, test.bytesPerSecond) << test.section;
  }
}

TEST(UnescapeTipTest, KeepsOnlyLineFeedEscapes) {
  // An escape other than \n drops both the backslash and the character after it ("one\ttwo" gives
  // "onetwo"), and a lone trailing backslash is dropped.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"plain", u"plain"}, {u"one\\ntwo", u"one\ntwo"}, {u"one\\ttwo", u"onetwo"},
      {u"a\\\\nb", u"anb"},  // the second backslash is eaten by the first
      {u"end\\", u"end"},   {u"\\n\\n", u"\n\n"},        {u"", u""},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(app::UnescapeTip(value), expected) << platform::WideToUtf8(value);
}

}  // namespace
