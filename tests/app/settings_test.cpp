#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "branding.h"
#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

class SettingsTest : public testsupport::Sandbox {};

std::string Gbk(std::u16string_view text) { return platform::WideToAnsi(text); }

TEST_F(SettingsTest, FirstStartCreatesTheFileWithThePatchDefaults) {
  app::WritePatchDefaults();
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
  EXPECT_EQ(app::PatchInfoPath(), dir() / "other" / "PatchInfo.ini");
}

TEST_F(SettingsTest, TipsReplaceOnlyDefaultsWithAValue) {
  Write("PatchInfo.ini", Gbk(u"[TipOnEnterTestServer]\r\nTitle=测试服\r\nText=第一行\\n第二行\r\n"
                             u"[TipOnEnterNormalServer]\r\nTitle=\r\n"));
  app::Tips tips{u"默认标题", u"默认内容", u"普通标题", u"普通内容"};
  app::ReadTips(tips);
  EXPECT_EQ(tips.testServerTitle, u"测试服");
  EXPECT_EQ(tips.testServerText, u"第一行\n第二行");
  EXPECT_EQ(tips.normalServerTitle, u"普通标题");
  EXPECT_EQ(tips.normalServerText, u"普通内容");
}

TEST_F(SettingsTest, GameRegistryKeyIsCreatedAndItsVersionRead) {
  testsupport::SetEnvironment("XDG_CONFIG_HOME", dir());
  EXPECT_FALSE(app::ReadGameRegistryVersion());
  EXPECT_TRUE(Exists("autopatch/registry/Software/Melodane.ini"));
  ASSERT_TRUE(platform::KeyStore::OpenOrCreate(app::kGameRegistryKey).SetString(u"Version", u"8,12,22,15"));
  EXPECT_EQ(app::ReadGameRegistryVersion(), u"8,12,22,15");
}

TEST(UnescapeTipTest, KeepsOnlyLineFeedEscapes) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"plain", u"plain"}, {u"one\\ntwo", u"one\ntwo"}, {u"one\\ttwo", u"onetwo"},
      {u"a\\\\nb", u"anb"},  // the second backslash is eaten by the first
      {u"end\\", u"end"},   {u"\\n\\n", u"\n\n"},        {u"", u""},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(app::UnescapeTip(value), expected) << platform::WideToUtf8(value);
}

}  // namespace
