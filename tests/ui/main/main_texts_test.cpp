// The main window's decisions that need no window: the test-server gate, the pages of the web
// buttons, the first news address and the status line.
#include "ui/main/main_texts.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/sandbox.h"

namespace ui {
namespace {

TEST(EntryGateTest, ATestServerIsAskedForOnceAndThenNormalServersAreRefused) {
  struct Case {
    bool isTest, listed, listEmpty;
    EntryGate expected;
  } const cases[] = {
      {false, false, true, EntryGate::kEnter},          // a fresh client enters normal servers
      {true, false, true, EntryGate::kAskTestTip},      // the first test server asks
      {true, true, false, EntryGate::kEnter},           // ...once
      {true, false, false, EntryGate::kAskTestTip},     // another test server asks again
      {false, false, false, EntryGate::kRefuseNormal},  // a test client enters no normal server
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEntryGate(c.isTest, c.listed, c.listEmpty), c.expected)
        << c.isTest << c.listed << c.listEmpty;
  }
}

TEST(WebLinksTest, PagesOnTheOfficialSite) {
  EXPECT_EQ(UpdatePackagePage(u"www.site.test", false), u"http://www.site.test/gxb.html");
  EXPECT_EQ(UpdatePackagePage(u"www.site.test", true), u"http://www.site.test/testgxb.html");
  EXPECT_EQ(DirectXPage(u"www.site.test"), u"http://www.site.test/Driectx.html");
}

TEST(MainTextsTest, TipsNameTheSiteAndTheStatusLineTheDefaultServer) {
  const GateTips tips = DefaultGateTips(u"www.site.test");
  EXPECT_NE(tips.testServerText.find(u"官方网站www.site.test重新下载"), std::u16string::npos);
  EXPECT_NE(tips.normalServerText.find(u"官方网站www.site.test重新下载"), std::u16string::npos);
  EXPECT_EQ(tips.testServerTitle, u"提示");
  EXPECT_EQ(StatusLineText(u"patch.site.test"), u"Ver 8.12.22.15  当前连接服务器: patch.site.test");
}

class NewsAddressTest : public testsupport::Sandbox {};

TEST_F(NewsAddressTest, FirstPageComesFromTheRegionListsUrlSection) {
  EXPECT_EQ(FirstNewsAddress(dir()), u"");
  Write("patchone2.ini", platform::Utf8ToAnsi("[RegionInfo]\r\nRegionNumber=0\r\n[URL]\r\nurl=http://news.test/a.html\r\n"));
  EXPECT_EQ(FirstNewsAddress(dir()), u"http://news.test/a.html");
}

}  // namespace
}  // namespace ui
