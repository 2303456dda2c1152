// The progress window under a real X server: what the session's threads write shows in its
// lines and bars, the enter-game button starts the game stand-ins, the launch without a click
// and the hand-over to a new patcher run from another thread, and a refused gate shows its box.
// The window runs its own modal loop, as in the program; a driver thread plays the session and
// the player.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/installed_version.h"
#include "platform/clock.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "support/sandbox.h"
#include "ui/progress/download_dlg.h"
#include "uikit/gui_fixture.h"
#include "uikit/message_box.h"
#include "uikit/window_probe.h"
#include "uikit/ui_thread.h"

namespace {

namespace fs = std::filesystem;

class DownloadGuiTest : public testsupport::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
    setenv("XDG_RUNTIME_DIR", dir().c_str(), 1);  // this test's own mutexes
    for (const char* program : {"Orlin.exe", "velmaro.bin"}) fs::copy_file(GAME_STANDIN_PATH, dir() / program);
    ASSERT_TRUE(engine::WriteInstalledVersion(dir() / "curpatchinfo.dat", 0x01000001));
    EnterServer(u"1,0,0,1");
    app_.startDirectory = dir();
    ASSERT_TRUE(app_.instanceMutex.Acquire());
  }
  void TearDown() override {
    if (!previous_.empty()) fs::current_path(previous_);
  }
  const fs::path& dir() const { return temp_.path(); }

  void EnterServer(std::u16string_view version) {
    platform::WriteProfileString(u"CurrentRegion", u"ServerVersion", version, dir() / "PatchInfo.ini");
    platform::WriteProfileString(u"CurrentRegion", u"OpenTime", u"12月1日 10:00", dir() / "PatchInfo.ini");
  }

  // Runs the window modally while `driver` plays on its own thread; a driver that does not end
  // the window has it ended with -2.
  int RunWith(const std::function<void()>& driver) {
    std::atomic<bool> played{false};
    std::thread play([&] {
      driver();
      uikit::RunOnUi([&] {
        if (dialog_.IsWindow()) dialog_.EndDialog(-2);
      });
      played = true;
    });
    const int result = dialog_.DoModal();
    // The driver may still ask the UI thread for a look after the window has ended.
    while (!uikit::PumpUntil([&] { return played.load(); }, 1000)) {
    }
    play.join();
    return result;
  }

  // From the driver thread: checks on the UI thread until true or the deadline.
  static bool Eventually(const std::function<bool()>& check, int timeoutMs = 10000) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      bool done = false;
      uikit::RunOnUi([&] { done = check(); });
      if (done) return true;
      platform::SleepMilliseconds(20);
    }
    return false;
  }

  // A digest of the animated line's pixels.
  std::uint64_t MessageLine() const {
    const uikit::Bitmap picture = testsupport::WindowPixels(dialog_);
    std::uint64_t digest = 0;
    for (int y = 100; y < 124; ++y)
      for (int x = 19; x < 200; ++x) digest = digest * 1000003u + picture.GetPixel(x, y);
    return digest;
  }
  // Up: the screen shows what the window drew (its background, not black).
  bool WindowUp() {
    return Eventually([&] {
      if (!dialog_.IsWindow() || dialog_.GetScreenRect().Width() != 508) return false;
      const uikit::Color drawn = testsupport::WindowPixels(dialog_).GetPixel(250, 20);
      const uikit::Bitmap screen = testsupport::CaptureScreen(dialog_.GetScreenRect());
      return drawn != uikit::Rgb(0, 0, 0) && screen.GetPixel(250, 20) == drawn;
    });
  }
  uikit::Color Pixel(int x, int y) {
    uikit::Color color = 0;
    uikit::RunOnUi([&] { color = testsupport::WindowPixels(dialog_).GetPixel(x, y); });
    return color;
  }
  // The screen shows the window's latest picture (above its buttons, which are windows of
  // their own and not in the picture).
  bool ScreenCaughtUp() {
    const uikit::Bitmap drawn = testsupport::WindowPixels(dialog_);
    const uikit::Bitmap screen = testsupport::CaptureScreen(dialog_.GetScreenRect());
    for (int y = 0; y < 150; y += 2)
      for (int x = 0; x < drawn.Width(); x += 2)
        if (screen.GetPixel(x, y) != drawn.GetPixel(x, y)) return false;
    return true;
  }
  void Screenshot(const std::string& suffix) {
    Eventually([&] { return ScreenCaughtUp(); }, 3000);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + suffix + ".png";
    uikit::RunOnUi([&] { testsupport::CaptureScreen(dialog_.GetScreenRect()).SavePng(previous_ / name); });
  }
  // The screen's pixel at a point of the window (its buttons included).
  uikit::Color ScreenPixel(uikit::Point at) {
    uikit::Color color = 0;
    uikit::RunOnUi([&] {
      const uikit::Point screen = ScreenPoint(dialog_, at.x, at.y);
      color = testsupport::CaptureScreen(uikit::Rect::FromSize(screen.x, screen.y, 1, 1)).GetPixel(0, 0);
    });
    return color;
  }
  void ClickClient(int x, int y) {
    uikit::Point at{};
    uikit::RunOnUi([&] { at = ScreenPoint(dialog_, x, y); });
    pointer_.Click(at.x, at.y);
  }
  std::string Launches(std::size_t count) {
    std::string log;
    for (int waited = 0; waited <= 10000; waited += 20) {
      log = temp_.Read("launches.log");
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
      platform::SleepMilliseconds(20);
    }
    return log;
  }

  testsupport::TempDir temp_;
  fs::path previous_;
  app::AppContext app_;
  ui::Download dialog_{app_};
};

TEST_F(DownloadGuiTest, LinesAndBarsShowWhatTheSessionWritesAndEnterGameStartsTheGame) {
  bool sawFrames = false;
  uikit::Color fileBarBefore = 0, fileBarAfter = 0, fileBarBeyond = 0, beyondBefore = 0;
  bool disabledClickIgnored = false, filledToTheEnd = false, emptiedForTheNextFile = false;
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    fileBarBefore = Pixel(15 + 100, 75 + 14);
    beyondBefore = Pixel(15 + 400, 75 + 14);
    // The animated line moves once a second with nothing else written.
    std::uint64_t lineNow = 0;
    uikit::RunOnUi([&] { lineNow = MessageLine(); });
    sawFrames = Eventually([&] { return MessageLine() != lineNow; }, 3000);
    Screenshot("waiting");
    dialog_.Progress().SetFileProgress(u"文件进度(512K/1024K)      300KB/s", 512, 1024, true);
    dialog_.Progress().SetTotalProgress(u"总进度( 1/4 )  0.50M", 1, 4, true);
    EXPECT_TRUE(Eventually([&] { return testsupport::WindowPixels(dialog_).GetPixel(15 + 100, 75 + 14) != fileBarBefore; }));
    fileBarAfter = Pixel(15 + 100, 75 + 14);
    fileBarBeyond = Pixel(15 + 400, 75 + 14);
    Screenshot("downloading");
    // The next file starts: a bar that was full empties back to where the new file stands.
    dialog_.Progress().SetFileProgress(u"文件进度(1024K/1024K)      300KB/s", 1024, 1024, true);
    filledToTheEnd = Eventually([&] { return Pixel(15 + 400, 75 + 14) != beyondBefore; });
    dialog_.Progress().SetFileProgress(u"文件进度(128K/1024K)      300KB/s", 128, 1024, true);
    emptiedForTheNextFile = Eventually([&] { return Pixel(15 + 400, 75 + 14) == beyondBefore; });
    Screenshot("next-file");
    ClickClient(98 + 45, 155 + 16);  // still disabled
    platform::SleepMilliseconds(300);
    disabledClickIgnored = Launches(0).empty();
    // What a session shows while it asks again, and when it gives a refused file up.
    std::uint64_t animated = 0;
    uikit::RunOnUi([&] { animated = MessageLine(); });
    dialog_.SetAllFrames(u"正在重试（第 3 次）：更新服务器无响应或连接中断");
    EXPECT_TRUE(Eventually([&] { return MessageLine() != animated; }));
    Screenshot("retrying");
    uikit::RunOnUi([&] { animated = MessageLine(); });
    dialog_.SetAllFrames(u"错误：无法从更新服务器获取更新文件");
    dialog_.Progress().SetFileProgress(u"bin/missing.dat：服务器回答 404", 0, 0, false);
    EXPECT_TRUE(Eventually([&] { return MessageLine() != animated; }));
    Screenshot("refused");
    uikit::RunOnUi([&] { animated = MessageLine(); });
    dialog_.SetAllFrames(u"更新结束");
    EXPECT_TRUE(Eventually([&] { return MessageLine() != animated; }));
    dialog_.EnableEnterGame();
    EXPECT_TRUE(Eventually([&] { return dialog_.GetDlgItem(ui::Download::kProgressEnterGameButton)->IsWindowEnabled(); }));
    Screenshot("finished");
    ClickClient(98 + 45, 155 + 16);
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(sawFrames);
  EXPECT_NE(fileBarAfter, fileBarBefore) << "half a bar is filled";
  EXPECT_EQ(fileBarBeyond, beyondBefore) << "the rest of the bar stays background";
  EXPECT_TRUE(filledToTheEnd);
  EXPECT_TRUE(emptiedForTheNextFile) << "a bar that goes back is drawn back";
  EXPECT_TRUE(disabledClickIgnored);
  const std::string log = Launches(2);
  EXPECT_NE(log.find(platform::PathToUtf8(dir() / "velmaro.bin") + "\t" + platform::PathToUtf8(dir()) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Orlin.exe\t" + platform::PathToUtf8(dir()) + "\t"), std::string::npos) << log;
  EXPECT_FALSE(app_.instanceMutex.held());
}

TEST_F(DownloadGuiTest, CurrentGameStartsWithoutAClickFromTheSessionThread) {
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    std::thread session([&] {
      dialog_.SetAllFrames(u"游戏不需要更新");
      dialog_.EnableEnterGame();
      dialog_.AutoLaunch();
    });
    session.join();
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_EQ(result, 0);
  const std::string log = Launches(2);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// A session can end before the window is up (the main window starts it just before); the launch
// it asked for runs once the window is there.
TEST_F(DownloadGuiTest, LaunchAskedForBeforeTheWindowIsUpRunsOnceItIs) {
  std::thread([&] { dialog_.AutoLaunch(); }).join();
  Settle();  // the request reaches the UI thread while there is no window yet
  const int result = RunWith([&] { Eventually([&] { return !dialog_.IsWindow(); }); });
  EXPECT_EQ(result, 0);
  const std::string log = Launches(2);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// The session's end asks for the enter button and for the launch, both possibly before the window
// is up: both run, in that order (the launch's refusal box finds the button enabled).
TEST_F(DownloadGuiTest, EnableAndLaunchAskedForBeforeTheWindowIsUpBothRun) {
  EnterServer(u"1,0,0,0");  // the gate refuses: the window stays up under its box
  std::thread([&] {
    dialog_.EnableEnterGame();
    dialog_.AutoLaunch();
  }).join();
  Settle();  // both requests reach the UI thread while there is no window yet
  std::atomic<bool> boxShown{false}, enabledUnderTheBox{false};
  const int result = RunWith([&] {
    for (int waited = 0; waited < 10000 && !boxShown; waited += 50) {
      platform::SleepMilliseconds(50);
      uikit::PostToUi([&] {
        if (boxShown) return;
        const uikit::Control* button = dialog_.GetDlgItem(ui::Download::kProgressEnterGameButton);
        const bool enabled = button && button->IsWindowEnabled();
        if (testsupport::AnswerOpenMessageBox(1)) {
          enabledUnderTheBox = enabled;
          boxShown = true;
        }
      });
    }
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(enabledUnderTheBox);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(temp_.Exists("launches.log"));
}

TEST_F(DownloadGuiTest, RefusedGateShowsTheOpeningTimeAndStartsNothing) {
  EnterServer(u"1,0,0,0");
  bool boxShown = false;
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    std::thread([&] { dialog_.AutoLaunch(); }).join();
    // The box is modal on the UI thread; answer it as the player would.
    for (int waited = 0; waited < 10000 && !boxShown; waited += 50) {
      platform::SleepMilliseconds(50);
      uikit::PostToUi([&] { boxShown = boxShown || testsupport::AnswerOpenMessageBox(1); });
    }
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(temp_.Exists("launches.log"));
}

TEST_F(DownloadGuiTest, NewPatcherIsStartedWithTheSwitchAndTheWindowEnds) {
  fs::copy_file(GAME_STANDIN_PATH, dir() / "vovUdede.exe.p");
  fs::permissions(dir() / "vovUdede.exe.p", fs::perms::owner_read | fs::perms::owner_write);  // as downloaded
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    std::thread([&] { dialog_.HandOverToNewPatcher(); }).join();
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(app_.handingOver) << "the old patcher marks itself as handing over until it ends";
  EXPECT_EQ(Launches(1), platform::PathToUtf8(dir() / "vovUdede.exe.p") + "\t" + platform::PathToUtf8(dir()) + "\t-CreateTestServerFile\n");
}

// The pause control between the two buttons: dimmed until the downloads run, then each click
// holds or continues them, and its face says which a click does next.
TEST_F(DownloadGuiTest, PauseControlHoldsAndContinuesTheDownloads) {
  std::vector<bool> calls;
  dialog_.SetPauseHandler([&](bool paused) { calls.push_back(paused); });
  const uikit::Point face{209 + 45, 155 + 16};
  uikit::Color dimmed = 0, offered = 0, held = 0, goingOn = 0;
  bool clickWhileDimmedIgnored = false;
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    dimmed = ScreenPixel(face);
    ClickClient(face.x, face.y);
    platform::SleepMilliseconds(300);
    uikit::RunOnUi([&] { clickWhileDimmedIgnored = calls.empty() && !dialog_.IsPaused(); });
    pointer_.MoveTo(0, 0);
    dialog_.SetDownloading(true);
    EXPECT_TRUE(Eventually([&] { return dialog_.GetDlgItem(ui::Download::kProgressPauseButton)->IsWindowEnabled(); }));
    const uikit::Point halfBar{60, 88};  // inside the first half of the file bar
    const uikit::Color emptyBar = ScreenPixel(halfBar);
    dialog_.Progress().SetFileProgress(u"文件进度(512K/1024K)  另 5 个文件同时下载      300KB/s", 512, 1024, true);
    dialog_.Progress().SetTotalProgress(u"总进度( 7/40 )  12.50M", 0, 40, true);
    for (int tries = 0; tries < 100 && ScreenPixel(face) == dimmed; ++tries) platform::SleepMilliseconds(50);
    // Both pictures below show the same figures: only the control differs.
    for (int tries = 0; tries < 100 && ScreenPixel(halfBar) == emptyBar; ++tries) platform::SleepMilliseconds(50);
    EXPECT_NE(ScreenPixel(halfBar), emptyBar) << "the figures are on the screen";
    offered = ScreenPixel(face);
    Screenshot("downloading");
    ClickClient(face.x, face.y);
    EXPECT_TRUE(Eventually([&] { return dialog_.IsPaused(); }));
    dialog_.SetAllFrames(u"下载已暂停");
    pointer_.MoveTo(0, 0);  // off the control: its face without hover
    platform::SleepMilliseconds(500);
    held = ScreenPixel(face);
    Screenshot("paused");
    ClickClient(face.x, face.y);
    EXPECT_TRUE(Eventually([&] { return !dialog_.IsPaused(); }));
    pointer_.MoveTo(0, 0);
    platform::SleepMilliseconds(500);
    goingOn = ScreenPixel(face);
  });
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(clickWhileDimmedIgnored);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_NE(offered, dimmed) << "the control comes alive with the downloads";
  EXPECT_NE(held, offered) << "paused, the control shows another face";
  EXPECT_EQ(goingOn, offered) << "continued, it shows the pause face again";
}

TEST_F(DownloadGuiTest, ExitButtonEndsTheWindowWithoutALaunch) {
  const int result = RunWith([&] {
    ASSERT_TRUE(WindowUp());
    Screenshot("shown");
    ClickClient(320 + 45, 155 + 16);
    Eventually([&] { return !dialog_.IsWindow(); });
  });
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(temp_.Exists("launches.log"));
}

}  // namespace
