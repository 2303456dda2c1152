// The main window as a player meets it: the region list fetched from a server and drawn, the
// controls under the real pointer, the entry into a server with its files and its session, the
// test-server gate, the web buttons, the keys and the exit button, and the fetch's fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/installed_version.h"
#include "engine/patch_info.h"
#include "engine/zip_fixture.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/page_opener.h"
#include "ui/main/main_window_fixture.h"
#include "ui/skin/skin_layout.h"
#include "uikit/html_view.h"
#include "uikit/window_probe.h"
#include "uikit/message_box.h"
#include "uikit/ui_thread.h"

namespace ui::testing {
namespace {

using testsupport::TestHttpServer;

// Where the pieces are in the window.
constexpr uikit::Point kUpArrow{718, 236};
constexpr uikit::Point kDownArrow{718, 482};

std::string PatchInfo(const platform::Path& dir, const char16_t* section, const char16_t* key) {
  return platform::WideToUtf8(platform::GetProfileString(section, key, u"", dir / "PatchInfo.ini"));
}

// A patch server publishing version 9 of the game, whose update from 7 is the file a.dat.
void ServePatches(TestHttpServer& server) {
  engine::PatchInfoFile info;
  for (std::uint32_t version : {7u, 9u}) {
    auto record = std::make_unique<engine::CPatchInfo>();
    record->version = version;
    if (version == 7) {
      auto item = std::make_unique<engine::PatchItem>();
      item->name = "a.dat";
      item->size = 4;
      record->items.push_back(std::move(item));
    }
    info.records.push_back(std::move(record));
  }
  server.AddFile("/patchver.ini", "[PatchExeInfo]\r\nPatExeVer=8,12,22,15\r\n");
  server.AddFile("/patchinfo.pfo", info.Serialize());
}

bool Requested(const TestHttpServer& server, const std::string& suffix) {
  for (const auto& request : server.Requests()) {
    if (request.path.size() >= suffix.size() && request.path.ends_with(suffix)) return true;
  }
  return false;
}

class MainWindowGuiTest : public MainWindowTest {
 protected:
  // Six regions: 东部一区 with four servers (73 pixels), 西部 with two (48), 北方 none (23),
  // three of six servers (73 each): 363 pixels, more than the list's 263.
  void ServeList(TestHttpServer& server, const std::vector<std::string>& testServers = {},
                 const std::string& standby = "",
                 const std::vector<std::string>& recommended = {"推荐一", "推荐二", "推荐三"}) {
    const std::string host = server.Host();
    server.AddFile("/download/patchone2.ini",
                   RegionListFile({{"东部一区", {"晨曦", "暮光", "星辰", "Dawn4"}, "http://" + host + "/east.html"},
                                   {"西部", {"w1", "w2"}, ""},
                                   {"北方", {}, ""},
                                   {"R4", {"a1", "a2", "a3", "a4", "a5", "a6"}, ""},
                                   {"R5", {"b1", "b2", "b3", "b4", "b5", "b6"}, ""},
                                   {"R6", {"c1", "c2", "c3", "c4", "c5", "c6"}, ""}},
                                  recommended, "http://" + host + "/news.html", host, standby,
                                  testServers));
    server.AddFile("/news.html", "<html><body style='background:#123'><h1>News</h1></body></html>");
    server.AddFile("/east.html", "<html><body><h1>East</h1></body></html>");
    ServePatches(server);
  }

  bool UntilListShown(CAutoPatchDlg& window) {
    return Until([&] {
      bool shown = false;
      uikit::RunOnUi([&] { shown = window.IsRegionListShown(); });
      return shown;
    });
  }

  // The news pane went to the server's page at `path` (and, where it shows pages, fetched it).
  bool UntilNewsPaneAt(CAutoPatchDlg& window, const std::string& path) {
    const std::u16string url = platform::Utf8ToWide(server_.Url(path));
    return Until([&] {
      std::u16string location;
      uikit::RunOnUi([&] {
        if (auto* pane = dynamic_cast<uikit::HtmlView*>(window.GetDlgItem(kNewsPane))) location = pane->GetLocationUrl();
      });
      return location == url && (!testsupport::HtmlViewShowsPages() || Requested(server_, path));
    });
  }

  // The server whose address file the game would read: its maintenance text names it.
  std::string EnteredServer() {
    const std::string file = platform::AnsiToUtf8(dir_.Read("ipaddress.ini"));
    const std::size_t at = file.find("DownTimeAddress=");
    return at == std::string::npos ? "<none>" : file.substr(at + 16, file.find('\r', at) - at - 16);
  }

  TestHttpServer server_;
};

TEST_F(MainWindowGuiTest, ListIsDrawnAndTheControlsFollowThePointer) {
  ServeList(server_);
  platform::WriteProfileString(u"CurrentRegion", u"RegionName", u"西部", dir_.path() / "PatchInfo.ini");
  platform::WriteProfileString(u"CurrentRegion", u"ServerOrigionName", u"w2", dir_.path() / "PatchInfo.ini");
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    uikit::Bitmap first;
    ASSERT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) { return OrangePixels(p, {515, 325, 621, 350}) > 0; }))
        << "the remembered server w2 is drawn selected";
    first = Snapshot(window);
    EXPECT_TRUE(UntilNewsPaneAt(window, "/news.html")) << "the first news page";
    SaveWindowPicture(window, "list");

    // A click on the first header collapses it; the second header moves up from 302 to 252.
    Click(window, 430, 236);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {411, 256, 425, 270}, first, 411, 306);
    })) << "西部 moved up under the collapsed header";
    SaveWindowPicture(window, "header-pressed");  // a plus sign, pressed, under the pointer
    EXPECT_FALSE(Requested(server_, "/east.html")) << "collapsing shows no page";
    // Expanding it again shows its page in the news pane.
    Click(window, 430, 236);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {409, 252, 709, 491}, first, 409, 252);
    })) << "the list as it was below the (pressed) header";
    EXPECT_TRUE(UntilNewsPaneAt(window, "/east.html")) << "the region's page";

    // The up arrow at the top does nothing; the down arrow moves the stack by 20 pixels.
    Click(window, kUpArrow.x, kUpArrow.y);
    Click(window, kDownArrow.x, kDownArrow.y);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {411, 286, 425, 300}, first, 411, 306);
    })) << "西部's header 20 pixels higher";
    for (int i = 0; i < 8; ++i) Click(window, kDownArrow.x, kDownArrow.y);
    // 363 pixels of regions end above 491 after six steps (229 - 120 + 363 = 472): 北方's header
    // stands 120 pixels higher, at 230.
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {411, 354 - 120, 425, 368 - 120}, first, 411, 354);
    })) << "stopped at the bottom";
    for (int i = 0; i < 8; ++i) Click(window, kUpArrow.x, kUpArrow.y);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {409, 252, 709, 491}, first, 409, 252);
    })) << "back at the top";
    // The wheel over the list scrolls it too, two steps a notch.
    Hover(window, 690, 240);  // right of the first header: over the list, over no button
    pointer_.TurnWheel(true);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {411, 306 - 40, 425, 320 - 40}, first, 411, 306);
    })) << "西部's header 40 pixels higher";
    pointer_.TurnWheel(false);
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {409, 252, 709, 491}, first, 409, 252);
    })) << "back at the top";

    // A click right of a cell's click area does not select; one in its left 85 pixels does.
    Click(window, 515 + 86, 260);  // 暮光's rightmost 20 pixels
    Click(window, 409 + 84, 260);  // 晨曦's last active pixel
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return OrangePixels(p, {409, 252, 515, 277}) > 0 && OrangePixels(p, {515, 252, 621, 277}) == 0 &&
             OrangePixels(p, {515, 325, 621, 350}) == 0;
    })) << "晨曦 selected, 暮光 not, w2 no longer";
    SaveWindowPicture(window, "selected");
  });
}

TEST_F(MainWindowGuiTest, DoubleClickOnAServerWritesItsFilesAndStartsTheSession) {
  ServeList(server_);
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 9);
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  const int result = Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    DoubleClick(window, 430, 262);  // 晨曦
    ASSERT_TRUE(Until([&] { return progress_ && progress_->shown; })) << "the progress window";
    EXPECT_TRUE(Until([&] { return Requested(server_, "/patchver.ini"); })) << "the session asks the patch server";
    EXPECT_TRUE(Until([&] { return progress_->autoLaunch.load(); })) << "a current game starts at once";
    EXPECT_EQ(progress_->Frames(), u"游戏不需要更新");
    EXPECT_TRUE(progress_->enterEnabled);
    uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
  });
  EXPECT_EQ(result, 0) << "the main window ends with the progress window";
  EXPECT_EQ(dir_.Read("ipaddress.ini").substr(0, 27), "10.0.0.7 10.0.0.8,10.0.0.9\r") ;
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"RegionName"), "东部一区");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"ServerOrigionName"), "晨曦");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"ServerVersion"), "1,0,0,0");
  EXPECT_EQ(PatchInfo(dir_.path(), u"PatchInfo", u"SubForder"), "download");
}

// Seven recommended servers: the strip's rows from the third on lie, undrawn, over the list;
// two steps down, the list's first rows run, undrawn, under the strip.
TEST_F(MainWindowGuiTest, ADoubleClickEntersOnlyTheServerDrawnUnderThePointerAndOnlyOnce) {
  ServeList(server_, {}, "", {"推荐一", "推荐二", "推荐三", "推荐四", "推荐五", "推荐六", "推荐七"});
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 9);
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  const int result = Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    const uikit::Bitmap before = Snapshot(window);
    Click(window, kDownArrow.x, kDownArrow.y);
    Click(window, kDownArrow.x, kDownArrow.y);
    ASSERT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {411, 306 - 40, 425, 320 - 40}, before, 411, 306);
    })) << "西部's header 40 pixels higher";
    SaveWindowPicture(window, "scrolled-under-strip");
    DoubleClick(window, 430, 215);  // 推荐三, over 晨曦's row that now lies above the list
    ASSERT_TRUE(Until([&] { return progress_ && progress_->shown; })) << "the progress window";
    EXPECT_TRUE(Until([&] { return progress_->autoLaunch.load(); }));
    uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
  });
  EXPECT_EQ(result, 0) << "the main window ends with the progress window";
  ASSERT_NE(progress_, nullptr);
  EXPECT_EQ(progress_->timesShown, 1) << "one entry per double click";
  EXPECT_EQ(EnteredServer(), "推荐三");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"ServerOrigionName"), "推荐三");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"RegionName"), "");
}

TEST_F(MainWindowGuiTest, EnterGameEntersTheServerDrawnSelectedAfterAnotherHeaderOpened) {
  ServeList(server_);
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 9);
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    Click(window, 430, 330);  // w1 of 西部
    Hover(window, 300, 300);
    Click(window, 430, 236);  // 东部一区 closes...
    Hover(window, 300, 300);
    Click(window, 430, 236);  // ...and opens again, showing its page
    EXPECT_TRUE(UntilNewsPaneAt(window, "/east.html"));
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) { return OrangePixels(p, {409, 325, 515, 350}) > 0; }))
        << "w1 drawn selected";
    ClickButton(window, kEnterGameButton);
    ASSERT_TRUE(Until([&] { return (progress_ && progress_->shown) || BoxOpen(); }));
    EXPECT_FALSE(BoxOpen()) << platform::WideToUtf8(AnswerBox(uikit::kIdOk));
    if (progress_) uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
  });
  EXPECT_EQ(EnteredServer(), "w1");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"RegionName"), "西部");
  EXPECT_EQ(PatchInfo(dir_.path(), u"CurrentRegion", u"ServerOrigionName"), "w1");
}

TEST_F(MainWindowGuiTest, ATestServerIsRememberedOnlyOnceItIsEntered) {
  ServeList(server_, {"w1"});
  platform::MakeDirectory(dir_.path() / "ipaddress.ini");  // the address file cannot be written
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    Click(window, 430, 330);  // w1, a test server
    ClickButton(window, kEnterGameButton);
    EXPECT_NE(AnswerBox(uikit::kIdOk).find(u"您现在选择的是精英测试服务器"), std::u16string::npos);
    EXPECT_EQ(AnswerBox(uikit::kIdOk), kCannotWriteServerFile);
  });
  EXPECT_FALSE(dir_.Exists("TestServer.dat")) << "never entered, so not locked to test servers";
  EXPECT_TRUE(testServers_.pairs().empty());
  EXPECT_TRUE(progress_ == nullptr || !progress_->shown);
}

// The update from 7 to 9 is one archive of many small files whose last entry cannot be written
// (a file named "blocker" stands where its folder goes): the apply fails only at its end.
void ServeFailingArchive(TestHttpServer& server, const platform::Path& scratch) {
  std::vector<enginetest::ZipEntryFixture> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back({"many/" + std::to_string(i) + ".dat", "x"});
  entries.push_back({"blocker/last.dat", "y"});
  const platform::Path zip = scratch / "a.zip";
  ASSERT_TRUE(enginetest::WriteZip(zip, entries));
  std::string bytes = *platform::ReadWholeFile(zip);
  engine::PatchInfoFile info;
  for (std::uint32_t version : {7u, 9u}) {
    auto record = std::make_unique<engine::CPatchInfo>();
    record->version = version;
    if (version == 7) {
      auto item = std::make_unique<engine::PatchItem>();
      item->name = "a.zip";
      item->size = static_cast<std::uint32_t>(bytes.size());
      record->items.push_back(std::move(item));
    }
    info.records.push_back(std::move(record));
  }
  server.AddFile("/patchinfo.pfo", info.Serialize());
  server.AddFile("/a.zip", std::move(bytes));
}

// The player closes the windows while the session unpacks; the unpacking fails after the close.
// No box comes up for a window that has gone, the session ends, and its lock is free for the
// next start.
TEST_F(MainWindowGuiTest, ClosingWhileTheApplyRunsShowsNoBoxAfterwardsAndTheSessionEnds) {
  ServeList(server_);
  testsupport::TempDir scratch;
  ServeFailingArchive(server_, scratch.path());
  dir_.Write("blocker", "a file where the archive's last folder goes");
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 7);
  std::atomic<bool> windowGone{false}, watcherDone{false};
  std::atomic<int> boxes{0};
  std::thread watcher;
  {
    MainWindowSetup setup = WindowSetup(server_.Host16(), DeadHost());
    setup.trustAnchor = signing::TrustAnchor();  // an unsigned test server
    CAutoPatchDlg window(std::move(setup));
    Run(window, [&] {
      ASSERT_TRUE(UntilListShown(window));
      DoubleClick(window, 430, 262);
      ASSERT_TRUE(Until([&] { return progress_ && progress_->Frames().find(u"正在解压文件") != std::u16string::npos; },
                        60000))
          << "the session never unpacked";
      uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
      // From here on every box that comes up is counted and answered.
      watcher = std::thread([&] {
        while (!windowGone) {
          if (BoxOpen()) {
            ++boxes;
            uikit::RunOnUi([] { testsupport::AnswerOpenMessageBox(uikit::kIdOk); });
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        watcherDone = true;
      });
    });
  }  // the window's end waits for the session, which unpacks to the failing entry first
  windowGone = true;
  if (watcher.joinable()) {  // not when the script stopped before the close
    uikit::PumpUntil([&] { return watcherDone.load(); }, 10000);
    watcher.join();
  }
  EXPECT_EQ(boxes, 0) << "a box after the window had closed";
  std::unique_lock<std::mutex> probe(session_.sessionLock, std::try_to_lock);
  EXPECT_TRUE(probe.owns_lock()) << "the session thread has left";
  EXPECT_TRUE(dir_.Exists("many/0.dat")) << "the archive was being unpacked at the close";
}

// A fresh install (no list of a previous run) while the servers fail: the player is told that
// there is no previous list and may try again; a news page that cannot be loaded shows our own
// page in the skin's colours.
TEST_F(MainWindowGuiTest, ServersDownOnAFreshInstallOfferToTryAgain) {
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));  // the list is not there yet: 404
  Run(window, [&] {
    ASSERT_TRUE(Until([] { return BoxOpen(); }));
    uikit::Rect screen;
    uikit::RunOnUi([&] { screen = window.GetScreenRect(); });
    SaveWindowPicture(window, "no-previous-list");  // the box stands over the window
    ServeList(server_);
    const std::string deadNews = "http://" + platform::WideToUtf8(DeadHost()) + "/news.html";
    server_.AddFile("/download/patchone2.ini",
                    RegionListFile({{"东部一区", {"晨曦"}, ""}}, {"推荐一"}, deadNews, server_.Host()));
    const int asked = server_.RequestCount("/download/patchone2.ini");
    EXPECT_EQ(AnswerBox(uikit::kIdOk), kRegionListFailedNoPrevious);
    ASSERT_TRUE(UntilListShown(window)) << "OK tried the servers again";
    EXPECT_EQ(server_.RequestCount("/download/patchone2.ini"), asked + 1);
    const uikit::Rect pane = skin::kNewsPaneRect.Offset(screen.left, screen.top);
    EXPECT_TRUE(!testsupport::HtmlViewShowsPages() || Until([&] {
      uikit::Bitmap shown;
      uikit::RunOnUi([&] { shown = testsupport::CaptureScreen(pane); });
      return shown.GetPixel(10, 10) == uikit::Rgb(0x10, 0x18, 0x20);
    })) << "the news pane shows the page for a failed load";
    SaveWindowPicture(window, "news-unavailable");
  });
}

// While the list loads (a server that never answers), the list's arrows and track stand in
// their places and the loading window stands over the main window.
TEST_F(MainWindowGuiTest, WhileTheListLoadsTheWindowLooksWhole) {
  ServeList(server_);
  server_.Script("/download/patchone2.ini", testsupport::Fault::Silent());
  MainWindowSetup setup = WindowSetup(server_.Host16(), DeadHost());
  auto splash = std::make_shared<uikit::Dialog*>(nullptr);
  setup.makeSplash = [splash] {
    auto dialog = std::make_unique<CLoadingDlg>();
    *splash = dialog.get();
    return dialog;
  };
  CAutoPatchDlg window(std::move(setup));
  Run(window, [&] {
    ASSERT_TRUE(Until([&] {
      bool shown = false;
      uikit::RunOnUi([&] { shown = *splash && (*splash)->IsWindow(); });
      return shown;
    }));
    uikit::RunOnUi([] { Settle(); });
    uikit::Rect main, loading;
    uikit::RunOnUi([&] {
      main = window.GetScreenRect();
      loading = (*splash)->GetScreenRect();
    });
    EXPECT_NEAR(loading.left + loading.Width() / 2, main.left + main.Width() / 2, 2) << "centred on the window";
    EXPECT_NEAR(loading.top + loading.Height() / 2, main.top + main.Height() / 2, 2);
    const uikit::Bitmap drawn = Snapshot(window);
    const uikit::Bitmap upArrow = uikit::Bitmap::Load(274);
    EXPECT_TRUE(SameArea(drawn, {710, 228, 728, 246}, upArrow, 0, 0)) << "the up arrow at the list's top right";
    EXPECT_FALSE(SameArea(drawn, {310, 0, 328, 18}, upArrow, 0, 0)) << "no arrow at the window's corner";
    SaveWindowPicture(window, "loading");
    uikit::RunOnUi([&] { testsupport::CaptureScreen({0, 0, 1280, 1024}).SavePng(previous_ / "MainWindowGuiTest.WhileTheListLoadsTheWindowLooksWhole-screen.png"); });
  });
}

// Hovering a header redraws it with its cells; every redraw paints the background first, so
// the names below a header do not thicken as the pointer passes again and again.
TEST_F(MainWindowGuiTest, PassingOverAHeaderLeavesTheNamesBelowItAsTheyWere) {
  ServeList(server_);
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    Hover(window, 600, 450);
    Hover(window, 601, 450);
    uikit::RunOnUi([] { Settle(); });
    const uikit::Bitmap before = Snapshot(window);
    for (int pass = 0; pass < 6; ++pass) {
      Hover(window, 430, 236);  // 东部一区's header
      uikit::RunOnUi([] { Settle(); });
      if (pass == 0) SaveWindowPicture(window, "header-hovered");
      Hover(window, 600, 450);
      uikit::RunOnUi([] { Settle(); });
    }
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) {
      return SameArea(p, {409, 252, 709, 302}, before, 409, 252);
    })) << "the cells of 东部一区 as they were before the pointer passed";
  });
}

// The pages the buttons open are recorded instead of opened.
class WebLinkGuiTest : public MainWindowGuiTest {
 protected:
  void SetUp() override {
    MainWindowGuiTest::SetUp();
    opener_ = std::make_unique<testsupport::RecordedPageOpener>(dir_.path());
  }
  void TearDown() override {
    opener_.reset();
    MainWindowGuiTest::TearDown();
  }
  // The pages opened so far, in any order (each opener runs on its own).
  bool Opened(std::vector<std::string> pages) {
    std::sort(pages.begin(), pages.end());
    return Until([&] {
      std::vector<std::string> lines = opener_->Pages();
      std::sort(lines.begin(), lines.end());
      return lines == pages;
    });
  }
  std::string OpenedText() const {
    std::string text;
    for (const std::string& page : opener_->Pages()) text += page + "\n";
    return text;
  }
  std::unique_ptr<testsupport::RecordedPageOpener> opener_;
};

TEST_F(WebLinkGuiTest, KeysDoNotCloseTheWindowTheButtonsOpenPagesAndExitAsksFirst) {
  ServeList(server_);
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  const int result = Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    Hover(window, 300, 300);
    pointer_.TypeKey(testsupport::kKeyEscape);
    pointer_.TypeKey(testsupport::kKeyReturn);
    ClickButton(window, kUpdatePackageButton);
    ClickButton(window, kDirectXButton);
    EXPECT_TRUE(Opened({"http://www.site.test/gxb.html", "http://www.site.test/Driectx.html"})) << OpenedText();
    ClickButton(window, kEnterGameButton);
    EXPECT_EQ(AnswerBox(uikit::kIdOk), u"请先选择服务器") << "nothing selected";
    ClickButton(window, kExitButton);
    EXPECT_EQ(AnswerBox(uikit::kIdNo), u"确定要退出吗?");
    ClickButton(window, kExitButton);
    EXPECT_EQ(AnswerBox(uikit::kIdYes), u"确定要退出吗?");
  });
  EXPECT_EQ(result, 0) << "closed by the exit button's Yes, not left open for the test to close";
  EXPECT_FALSE(dir_.Exists("ipaddress.ini"));
}

TEST_F(WebLinkGuiTest, TestServerTipAppearsOnceThenNormalServersAreRefused) {
  ServeList(server_, {"w1"});
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 9);
  const platform::Path list = dir_.path() / "TestServer.dat";
  {
    CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
    Run(window, [&] {
      ASSERT_TRUE(UntilListShown(window));
      Click(window, 430, 330);  // w1, a test server
      ClickButton(window, kEnterGameButton);
      EXPECT_NE(AnswerBox(uikit::kIdCancel).find(u"您现在选择的是精英测试服务器"), std::u16string::npos);
      EXPECT_FALSE(platform::FileExists(list));
      EXPECT_FALSE(dir_.Exists("ipaddress.ini"));
      ClickButton(window, kEnterGameButton);
      EXPECT_NE(AnswerBox(uikit::kIdOk).find(u"官方网站www.site.test重新下载"), std::u16string::npos);
      ASSERT_TRUE(Until([&] { return progress_ && progress_->shown; }));
      EXPECT_TRUE(platform::FileExists(list));
      uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
    });
  }
  engine::TestServerFile reloaded;
  ASSERT_TRUE(reloaded.Load(list));
  EXPECT_TRUE(reloaded.Contains(u"西部", u"w1"));
  platform::EraseFile(dir_.path() / "ipaddress.ini");
  progress_ = nullptr;
  CAutoPatchDlg window(WindowSetup(server_.Host16(), DeadHost()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    ClickButton(window, kUpdatePackageButton);
    EXPECT_TRUE(Opened({"http://www.site.test/testgxb.html"})) << "the test server's update package";
    Click(window, 530, 330);  // w2, a normal server
    ClickButton(window, kEnterGameButton);
    EXPECT_NE(AnswerBox(uikit::kIdOk).find(u"您的客户端已经下载了精英测试服务器的补丁"), std::u16string::npos);
    EXPECT_FALSE(dir_.Exists("ipaddress.ini"));
    Click(window, 430, 330);  // w1 again: no tip
    ClickButton(window, kEnterGameButton);
    ASSERT_TRUE(Until([&] { return (progress_ && progress_->shown) || BoxOpen(); }));
    EXPECT_FALSE(BoxOpen());
    EXPECT_TRUE(dir_.Exists("ipaddress.ini"));
    if (progress_) uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
  });
}

TEST_F(MainWindowGuiTest, DefaultServerDownGivesTheBackupsListAndTheStandbyPatchServer) {
  TestHttpServer standby;
  standby.AddFile("/a.dat", "AAAA");
  ServeList(server_, {}, standby.Host());
  engine::WriteInstalledVersion(dir_.path() / "curpatchinfo.dat", 7);
  CAutoPatchDlg window(WindowSetup(DeadHost(), server_.Host16()));
  Run(window, [&] {
    ASSERT_TRUE(UntilListShown(window));
    EXPECT_FALSE(BoxOpen()) << "no message while the backup answers";
    EXPECT_EQ(server_.RequestCount("/download/patchone2.ini"), 1);
    DoubleClick(window, 430, 262);
    EXPECT_TRUE(Until([&] { return standby.RequestCount("/a.dat") > 0; })) << "the update comes from the standby";
    if (progress_) uikit::RunOnUi([&] { progress_->window.EndDialog(0); });
  });
}

TEST_F(MainWindowGuiTest, BothServersDownShowTheMessageThenThePreviousList) {
  ServeList(server_);
  dir_.Write("patchone2.ini", RegionListFile({{"旧区", {"old1"}, ""}}, {}, "", server_.Host()));
  dir_.Write("patchone2.ini.p", "half");
  CAutoPatchDlg window(WindowSetup(DeadHost(), DeadHost()));
  Run(window, [&] {
    EXPECT_EQ(AnswerBox(uikit::kIdOk),
              u"下载大区列表失败，程序将使用上次的大区列表，可能会有\n部分服务器登陆不上去的情况，是否要继续?");
    ASSERT_TRUE(UntilListShown(window));
    EXPECT_FALSE(dir_.Exists("patchone2.ini.p"));
    Click(window, 430, 262);  // old1
    EXPECT_TRUE(UntilDrawn(window, [&](const uikit::Bitmap& p) { return OrangePixels(p, {409, 252, 515, 277}) > 0; }))
        << "the previous list's server is drawn and answers";
    SaveWindowPicture(window, "previous-list");
  });
}

}  // namespace
}  // namespace ui::testing
