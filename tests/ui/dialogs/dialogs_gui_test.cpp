// The agreement dialog, the loading splash and the HTML view in real windows, driven by real
// pointer events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"
#include "ui/dialogs/html_ctrl.h"
#include "ui/dialogs/licence_dlg.h"
#include "ui/dialogs/loading_dlg.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/gui_fixture.h"
#include "uikit/window_probe.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

using testsupport::GuiTest;

const std::u16string kAgreement =
    u"Fernwick 用户协议\n\n"
    u"一、总则\n本协议是您与运营方之间关于使用本游戏服务所订立的协议。请您在进入游戏前仔细阅读，"
    u"点击「进入游戏」即表示您已阅读并同意本协议的全部内容。\n\n"
    u"二、帐号\n您应妥善保管帐号与密码，因您保管不善造成的损失由您自行承担。\n\n"
    u"三、行为规范\n不得使用外挂、不得利用程序漏洞、不得发布违法或不良信息。\n\n"
    u"四、其他\n运营方可根据需要修改本协议，修改后的协议在游戏内公布后生效。";

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

class LicenceDlgGuiTest : public GuiTest {
 protected:
  // Runs the dialog modally; once it shows, records its text, takes a picture and clicks
  // `button` (kIdOk or kIdCancel) with the pointer. Returns the dialog's result.
  int RunAndClick(CLicenceDlg& dialog, int button, const std::string& shot) {
    // Away from where the dialog comes up: a button that appears under the pointer shows its
    // hover face (Windows moves the pointer onto a window that appears under it).
    pointer_.MoveTo(0, 0);
    uikit::PostToUiAfter(50, [&, button, shot] { ClickWhenShown(dialog, button, shot); });
    return RunModal(dialog);
  }
  // DoModal with a deadline: a dialog nobody answers ends with -99 after 60 s.
  static int RunModal(CLicenceDlg& dialog) {
    auto running = std::make_shared<bool>(true);
    uikit::PostToUiAfter(60000, [&dialog, running] {
      if (*running) dialog.EndDialog(-99);
    });
    const int result = dialog.DoModal();
    *running = false;
    return result;
  }
  // Shown means on the screen: its background and its OK button are there to see.
  static bool IsOnScreen(const CLicenceDlg& dialog) {
    if (!dialog.IsWindow()) return false;
    const uikit::Bitmap shot = testsupport::CaptureScreen(dialog.GetScreenRect());
    return shot.GetPixel(5, 5) == dialog.GetBackgroundBitmap().GetPixel(5, 5) &&
           shot.GetPixel(69 + 8, 531 + 8) == uikit::Bitmap::Load(ui::skin::kOkFaces.normal.id).GetPixel(8, 8);
  }
  void ClickWhenShown(CLicenceDlg& dialog, int button, const std::string& shot) {
    if (!IsOnScreen(dialog)) {
      uikit::PostToUiAfter(20, [&, button, shot] { ClickWhenShown(dialog, button, shot); });
      return;
    }
    shown_ = dialog.GetShownText();
    if (!shot.empty()) SaveScreenshot(dialog.GetScreenRect(), shot);
    const uikit::Rect r = (button == uikit::kIdOk ? dialog.GetOkButton() : dialog.GetCancelButton()).GetWindowRect();
    const uikit::Point p = ScreenPoint(dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pointer_.Click(p.x, p.y);
  }
  // A key typed before the dialog has the keyboard would reach whichever window has it.
  void TypeWhenShown(CLicenceDlg& dialog, unsigned long key) {
    if (IsOnScreen(dialog)) {
      // Without a window manager the X keyboard follows the pointer.
      const uikit::Point inside = ScreenPoint(dialog, 195, 60);
      pointer_.MoveTo(inside.x, inside.y);
      if (testsupport::TakesKeys(dialog)) {
        pointer_.TypeKey(key);
        return;
      }
    }
    uikit::PostToUiAfter(20, [&, key] { TypeWhenShown(dialog, key); });
  }

  testsupport::TempDir dir_;
  std::u16string shown_;
};

TEST_F(LicenceDlgGuiTest, BothEncodingsShowTheSameTextAndOkAnswersOk) {
  dir_.Write("licence.txt", Utf16File(kAgreement));
  CLicenceDlg unicode(dir_.path());
  EXPECT_EQ(RunAndClick(unicode, uikit::kIdOk, "utf16"), uikit::kIdOk);
  const std::u16string fromUnicode = shown_;
  dir_.Write("licence.txt", platform::WideToAnsi(kAgreement));
  CLicenceDlg ansi(dir_.path());
  EXPECT_EQ(RunAndClick(ansi, uikit::kIdOk, "ansi"), uikit::kIdOk);
  EXPECT_EQ(fromUnicode, kAgreement);
  EXPECT_EQ(shown_, kAgreement);
}

TEST_F(LicenceDlgGuiTest, CancelAnswersCancel) {
  dir_.Write("licence.txt", platform::WideToAnsi(kAgreement));
  CLicenceDlg dialog(dir_.path());
  EXPECT_EQ(RunAndClick(dialog, uikit::kIdCancel, ""), uikit::kIdCancel);
}

TEST_F(LicenceDlgGuiTest, EscapeAnswersCancelAndEnterAnswersOk) {
  struct Case {
    unsigned long key;
    int expected;
  };
  for (const Case& c : {Case{testsupport::kKeyEscape, uikit::kIdCancel}, Case{testsupport::kKeyReturn, uikit::kIdOk}}) {
    CLicenceDlg dialog(dir_.path());
    uikit::PostToUiAfter(50, [&] { TypeWhenShown(dialog, c.key); });
    EXPECT_EQ(RunModal(dialog), c.expected);
  }
}

TEST_F(LicenceDlgGuiTest, AMissingFileShowsAnEmptyBoxAndTheDialogStillAnswers) {
  CLicenceDlg dialog(dir_.path());
  EXPECT_EQ(RunAndClick(dialog, uikit::kIdOk, ""), uikit::kIdOk);
  EXPECT_EQ(shown_, u"");
}

// Mean brightness of a picture, 0 (black) to 255 (white).
int MeanBrightness(const uikit::Bitmap& picture) {
  long long sum = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uikit::Color c = picture.GetPixel(x, y);
      sum += (uikit::RedOf(c) + uikit::GreenOf(c) + uikit::BlueOf(c)) / 3;
    }
  return static_cast<int>(sum / std::max(1, picture.Width() * picture.Height()));
}

// An agreement longer than its box is read with the scroll bar at the box's right edge: the bar
// is drawn in the skin's dark colours, not as a light column, and a press low on it brings the
// next part of the text.
TEST_F(LicenceDlgGuiTest, ALongAgreementScrollsByItsBarDrawnInTheSkinsColours) {
  std::u16string text;
  for (int i = 0; i < 8; ++i) text += kAgreement + u"\n\n";
  dir_.Write("licence.txt", Utf16File(text));
  CLicenceDlg dialog(dir_.path());
  // The text box stands at (20, 102), 346 x 420; the bar takes its right edge.
  const uikit::Rect box = uikit::Rect::FromSize(20, 102, 346, 420);
  int barBrightness = -1;
  bool scrolled = false;
  uikit::Bitmap before;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::function<void()> step = [&] {
    if (std::chrono::steady_clock::now() > deadline) return dialog.EndDialog(uikit::kIdCancel);
    if (!IsOnScreen(dialog)) return uikit::PostToUiAfter(20, step);
    const uikit::Point origin = ScreenPoint(dialog, 0, 0);
    const uikit::Rect text = uikit::Rect::FromSize(origin.x + box.left + 2, origin.y + box.top + 2, 300, 200);
    const uikit::Point low{origin.x + box.right - 6, origin.y + box.bottom - 12};
    if (barBrightness < 0) {
      const uikit::Rect bar = uikit::Rect::FromSize(origin.x + box.right - 10, origin.y + box.top + 2, 8, box.Height() - 4);
      barBrightness = MeanBrightness(testsupport::CaptureScreen(bar));
      SaveScreenshot(dialog.GetScreenRect(), "long");
      before = testsupport::CaptureScreen(text);
      // Pointed at first, as a player does: a bar that shows itself only under the pointer
      // (GTK's overlay bars) comes up before the press.
      pointer_.MoveTo(low.x, low.y);
      return uikit::PostToUiAfter(300, [&, low] {
        pointer_.Click(low.x, low.y);
        step();
      });
    }
    const uikit::Bitmap now = testsupport::CaptureScreen(text);
    for (int y = 0; y < now.Height() && !scrolled; ++y)
      for (int x = 0; x < now.Width() && !scrolled; ++x) scrolled = now.GetPixel(x, y) != before.GetPixel(x, y);
    if (scrolled) return dialog.EndDialog(uikit::kIdOk);
    uikit::PostToUiAfter(20, step);
  };
  pointer_.MoveTo(0, 0);  // off the buttons, whose faces tell that the dialog is shown
  uikit::PostToUiAfter(50, step);
  EXPECT_EQ(RunModal(dialog), uikit::kIdOk);
  EXPECT_TRUE(scrolled) << "a press low on the bar did not scroll the text";
  EXPECT_GE(barBrightness, 0) << "the dialog was never shown";
  EXPECT_LT(barBrightness, 96) << "the scroll bar is a light column on the dark skin";
}

TEST_F(GuiTest, LoadingSplashShowsItsPictureAndSetsItsFlag) {
  CLoadingDlg splash;
  EXPECT_EQ(splash.IsInitialised(), 0);
  ASSERT_TRUE(splash.Create());
  EXPECT_EQ(splash.IsInitialised(), 1);
  EXPECT_EQ(splash.GetClientRect().Width(), splash.GetBackgroundBitmap().Width());
  ASSERT_TRUE(WaitUntilShown(splash));
  const uikit::Bitmap shot = testsupport::CaptureScreen(splash.GetScreenRect());
  EXPECT_EQ(shot.GetPixel(30, 30), splash.GetBackgroundBitmap().GetPixel(30, 30));
  SaveScreenshot(splash.GetScreenRect());
  splash.DestroyWindow();
  EXPECT_FALSE(splash.IsWindow());
}

// A news pane: a placeholder in a dialog, replaced by the HTML view.
class NewsHost : public uikit::Dialog {
 public:
  static constexpr int kPlaceholder = 1015;
  uikit::Static placeholder;
  struct Pane : CHtmlCtrl {
    std::vector<std::u16string> commands;
    std::vector<std::u16string> loaded;
    void OnAppCommand(const std::u16string& command) override { commands.push_back(command); }
    void OnNavigateComplete(const std::u16string& url) override { loaded.push_back(url); }
  } pane;

 protected:
  bool OnInitDialog() override {
    SetClientSize(420, 320);
    CreateControl(placeholder, kPlaceholder, uikit::Rect::FromSize(10, 10, 400, 300));
    return true;
  }
};

constexpr char kNewsPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "body{margin:0;background:#151c27;color:#e8dfcc;font:14px 'Noto Sans CJK SC'}"
    "a{position:absolute;left:20px;width:360px;height:60px;display:block;line-height:60px;text-align:center;"
    "border:1px solid #8c6a2c;color:#d9a441;text-decoration:none}"
    "</style></head><body>"
    "<a id='app' href='app:close' style='top:20px'>关闭 (app:close)</a>"
    "<a id='next' href='/second.html' style='top:120px'>下一页</a>"
    "</body></html>";

// Where the view is sent, it goes; an "app:" address (in any case) is the program's: OnAppCommand
// gets the text after the scheme and the view stays where it was. (Where no web engine shows the
// pages, as under the tests' Wine, the view still goes where it is sent, without a page arriving.)
TEST_F(GuiTest, HtmlViewGoesWhereItIsSentAndHandsAppAddressesToOnAppCommand) {
  testsupport::TestHttpServer server;
  server.AddFile("/news.html", kNewsPage);
  NewsHost host;
  ASSERT_TRUE(host.Create());
  ASSERT_TRUE(host.pane.CreateFromStatic(NewsHost::kPlaceholder, host));
  const std::u16string news = platform::Utf8ToWide(server.Url("/news.html"));
  const std::size_t pages = testsupport::HtmlViewShowsPages() ? 1 : 0;
  host.pane.Navigate(news);
  ASSERT_TRUE(WaitFor([&] { return host.pane.loaded.size() == pages && host.pane.GetLocationUrl() == news; }, 30000));
  host.pane.Navigate(u"app:close");
  host.pane.Navigate(u"APP:Minimize");
  ASSERT_TRUE(WaitFor([&] { return host.pane.commands.size() == 2; }));
  EXPECT_EQ(host.pane.commands, (std::vector<std::u16string>{u"close", u"Minimize"}));
  Settle();
  EXPECT_EQ(host.pane.GetLocationUrl(), news);
  EXPECT_EQ(host.pane.loaded.size(), pages);
}

// A system without a web engine: the pane shows the dialog beneath it and goes where it is sent,
// "app:" addresses still reach the program, and the dialog answers as before.
TEST_F(GuiTest, HtmlViewWithoutAWebEngineStaysEmptyAndTheDialogWorksOn) {
  NewsHost host;
  ASSERT_TRUE(host.Create());
  ASSERT_TRUE(host.pane.CreateFromStatic(NewsHost::kPlaceholder, host));
  if (testsupport::HasWebEngine(host.pane)) GTEST_SKIP() << "this system has a web engine";
  ASSERT_TRUE(WaitUntilShown(host));
  host.pane.Navigate(u"http://127.0.0.1:9/news.html");
  host.pane.Navigate(u"app:close");
  ASSERT_TRUE(WaitFor([&] { return host.pane.commands.size() == 1; }));
  EXPECT_EQ(host.pane.commands, std::vector<std::u16string>{u"close"});
  EXPECT_EQ(host.pane.GetLocationUrl(), u"http://127.0.0.1:9/news.html");
  EXPECT_TRUE(host.pane.loaded.empty());
  Settle();
  const uikit::Rect pane = host.pane.GetWindowRect();
  const uikit::Point corner = ScreenPoint(host, pane.left, pane.top);
  const uikit::Bitmap shown = testsupport::CaptureScreen(uikit::Rect::FromSize(corner.x, corner.y, pane.Width(), pane.Height()));
  const uikit::Bitmap drawn = testsupport::WindowPixels(host);
  for (const uikit::Point at : {uikit::Point{0, 0}, uikit::Point{200, 150}, uikit::Point{399, 299}})
    EXPECT_EQ(shown.GetPixel(at.x, at.y), drawn.GetPixel(pane.left + at.x, pane.top + at.y)) << at.x << "," << at.y;
  SaveScreenshot(host.GetScreenRect());
  host.DestroyWindow();
  EXPECT_FALSE(host.pane.IsWindow());
}

TEST_F(GuiTest, HtmlViewHandsAppLinksToOnAppCommandAndFollowsOrdinaryLinks) {
  if (!testsupport::HtmlViewShowsPages()) GTEST_SKIP() << "no web engine shows pages here: links need a page";
  testsupport::TestHttpServer server;
  server.AddFile("/news.html", kNewsPage);
  server.AddFile("/second.html", "<!doctype html><html><body style='background:#151c27;color:#fff'>second</body></html>");
  NewsHost host;
  ASSERT_TRUE(host.Create());
  ASSERT_TRUE(host.pane.CreateFromStatic(NewsHost::kPlaceholder, host));
  EXPECT_EQ(host.GetDlgItem(NewsHost::kPlaceholder), &host.pane);
  EXPECT_EQ(host.pane.GetWindowRect(), uikit::Rect::FromSize(10, 10, 400, 300));
  EXPECT_FALSE(host.placeholder.IsWindow());
  const std::u16string news = platform::Utf8ToWide(server.Url("/news.html"));
  ASSERT_TRUE(WaitUntilShown(host));
  host.pane.Navigate(news);
  ASSERT_TRUE(WaitFor([&] { return !host.pane.loaded.empty(); }, 30000));
  Settle();
  SaveScreenshot(host.GetScreenRect());

  const uikit::Point app = ScreenPoint(host, 10 + 200, 10 + 50);
  pointer_.Click(app.x, app.y);
  ASSERT_TRUE(WaitFor([&] { return !host.pane.commands.empty(); }));
  EXPECT_EQ(host.pane.commands, std::vector<std::u16string>{u"close"});
  Settle();
  EXPECT_EQ(host.pane.GetLocationUrl(), news);
  EXPECT_EQ(host.pane.loaded.size(), 1u);

  const uikit::Point next = ScreenPoint(host, 10 + 200, 10 + 150);
  pointer_.Click(next.x, next.y);
  ASSERT_TRUE(WaitFor([&] { return host.pane.loaded.size() == 2; }, 30000));
  EXPECT_EQ(host.pane.loaded.back(), platform::Utf8ToWide(server.Url("/second.html")));
  EXPECT_EQ(server.RequestCount("/second.html"), 1);
  EXPECT_EQ(host.pane.commands.size(), 1u);
}

}  // namespace
}  // namespace ui
