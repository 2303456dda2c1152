#include "ui/main/main_window_fixture.h"

#include <chrono>
#include <thread>

#include "platform/text.h"
#include "ui/skin/skin_button.h"
#include "uikit/message_box.h"
#include "uikit/window_probe.h"
#include "uikit/ui_thread.h"

namespace ui::testing {

bool StandInProgress::Window::OnInitDialog() {
  SetClientSize(320, 120);
  SetCaption(u"progress");
  return true;
}

// The flags are set before DoModal blocks, so the driver thread can see `shown` while the modal
// loop runs; `timesShown` counts every entry, so a second entry shows up as 2.
int StandInProgress::RunModal(uikit::Dialog* owner) {
  shown = true;
  ++timesShown;
  return window.DoModal(owner);
}

// The session writes `frames_` from its own thread while the driver reads it, so both sides take
// `lock_`.
void StandInProgress::SetAllFrames(std::u16string_view text) {
  std::lock_guard hold(lock_);
  frames_ = text;
}

std::u16string StandInProgress::Frames() const {
  std::lock_guard hold(lock_);
  return frames_;
}

// Two regions give RegionNumber=2 and sections [Region1] and [Region2]. Each server's keys follow
// its region, and recommended servers get their keys again after [RecommendServer]. A name in both
// lists therefore appears twice.
std::string RegionListFile(const std::vector<ListRegion>& regions, const std::vector<std::string>& recommended,
                           const std::string& newsUrl, const std::string& patchHost, const std::string& standbyHost,
                           const std::vector<std::string>& testServers) {
  // For "w1" each key is prefixed "w1". StandbyPatchServer is added only for a non-empty
  // standbyHost, and TestServer=1 only when "w1" is among testServers.
  auto serverKeys = [&](const std::string& name) {
    std::string keys = name + "Patch=" + patchHost + "\r\n" + name + "Address=10.0.0.7 10.0.0.8,10.0.0.9\r\n" +
                       name + "ServerVersion=1,0,0,0\r\n" + name + "OpenTime=now\r\n" +
                       name + "Maintenance=" + name + "\r\n";  // names the server in ipaddress.ini
    if (!standbyHost.empty()) keys += name + "StandbyPatchServer=" + standbyHost + "\r\n";
    for (const std::string& test : testServers) {
      if (test == name) keys += name + "TestServer=1\r\n";
    }
    return keys;
  };
  // {"a","b"} gives "a,b"; an empty vector gives an empty list value.
  auto joined = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    return list;
  };
  std::string ini = "[RegionInfo]\r\nRegionNumber=" + std::to_string(regions.size()) + "\r\n";
  for (std::size_t i = 0; i < regions.size(); ++i) {
    ini += "[Region" + std::to_string(i + 1) + "]\r\nName=" + regions[i].name + "\r\nurl=" + regions[i].url +
           "\r\nlist=" + joined(regions[i].servers) + "\r\n";
    for (const std::string& server : regions[i].servers) ini += serverKeys(server);
  }
  ini += "[RecommendServer]\r\nlist=" + joined(recommended) + "\r\n";
  for (const std::string& server : recommended) ini += serverKeys(server);
  ini += "[URL]\r\nurl=" + newsUrl + "\r\n";
  // The text is assembled in UTF-8 and converted to the ANSI code page as the last step.
  return platform::Utf8ToAnsi(ini);
}

// Starting a server yields a host with a port; destroying it stops that server before the host is
// returned.
std::u16string DeadHost() {
  auto server = std::make_unique<testsupport::TestHttpServer>();
  std::u16string host = server->Host16();
  server.reset();
  return host;
}

void MainWindowTest::SetUp() {
  GuiTest::SetUp();
  // Returning here leaves `previous_` empty, so TearDown does not change directory.
  if (IsSkipped() || HasFatalFailure()) return;
  // The window opens centred; a pointer left over it by the test before would hover a server
  // the moment the list is drawn.
  pointer_.MoveTo(0, 0);
  // `previous_` also serves as the folder where pictures are saved outside the game directory.
  previous_ = platform::CurrentDirectory();
  platform::ChangeCurrentDirectory(dir_.path());
  session_.transfer.startDirectory = dir_.path();
}

void MainWindowTest::TearDown() {
  if (!previous_.empty()) platform::ChangeCurrentDirectory(previous_);
}

// The list servers are the default, then the backup, then the folder. Connect timeouts of 2000 ms
// make a dead host fail quickly.
MainWindowSetup MainWindowTest::WindowSetup(std::u16string defaultHost, std::u16string backupHost) {
  MainWindowSetup setup;
  setup.directory = dir_.path();
  setup.testServers = &testServers_;
  setup.session = &session_;
  setup.listServers = {std::move(defaultHost), std::move(backupHost), engine::kRegionListFolder};
  setup.websiteHost = u"www.site.test";
  setup.sessionTiming.repeatPauseMs = 50;
  setup.sessionTiming.transfer.connectTimeoutMs = 2000;
  setup.listTiming.connectTimeoutMs = 2000;
  // The window owns the progress object, and `progress_` keeps only a raw pointer to the last one
  // made.
  setup.makeProgressWindow = [this] {
    auto progress = std::make_unique<StandInProgress>();
    progress_ = progress.get();
    return progress;
  };
  return setup;
}

// Once the script ends, the driver cancels any open boxes and then closes the progress window with
// 0 and the main window with -2. A result of -2 therefore means the fixture, not the script,
// closed it.
int MainWindowTest::Run(CAutoPatchDlg& window, const std::function<void()>& script) {
  std::atomic<bool> driverDone{false};
  std::thread driver([&] {
    script();
    while (BoxOpen()) uikit::RunOnUi([] { testsupport::AnswerOpenMessageBox(uikit::kIdCancel); });
    uikit::RunOnUi([&] {
      if (progress_ && progress_->window.IsWindow()) progress_->window.EndDialog(0);
      if (window.IsWindow()) window.EndDialog(-2);
    });
    driverDone = true;
  });
  const int result = window.DoModal();
  // The driver may still wait on RunOnUi after DoModal returns, so messages keep being pumped for
  // up to 120000 ms before the join.
  uikit::PumpUntil([&] { return driverDone.load(); }, 120000);
  driver.join();
  return result;
}

// The condition is checked at least once and then every 20 ms; the default of 15000 ms allows
// roughly 750 checks before it returns false.
bool MainWindowTest::Until(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

uikit::Bitmap MainWindowTest::Snapshot(CAutoPatchDlg& window) const {
  uikit::Bitmap picture;
  uikit::RunOnUi([&] {
    // A closed window yields an empty bitmap, which UntilDrawn treats as not yet drawn.
    if (window.IsWindow()) picture = testsupport::WindowPixels(window);
  });
  return picture;
}

void MainWindowTest::Hover(CAutoPatchDlg& window, int x, int y) {
  uikit::Point at;
  // The window-relative point is converted on the UI thread, but the real pointer moves from the
  // driver thread.
  uikit::RunOnUi([&] { at = ScreenPoint(window, x, y); });
  pointer_.MoveTo(at.x, at.y);
}

void MainWindowTest::Click(CAutoPatchDlg& window, int x, int y) {
  Hover(window, x, y);
  pointer_.Press();
  pointer_.Release();
}

void MainWindowTest::DoubleClick(CAutoPatchDlg& window, int x, int y) {
  Click(window, x, y);
  pointer_.Press();
  pointer_.Release();
}

void MainWindowTest::ClickButton(CAutoPatchDlg& window, int id) {
  uikit::Rect rect;
  CSkinButton* button = nullptr;
  uikit::RunOnUi([&] {
    button = dynamic_cast<CSkinButton*>(window.GetDlgItem(id));
    if (button) rect = button->GetWindowRect();
  });
  // ASSERT_NE leaves only this function, so the caller continues without a click.
  ASSERT_NE(button, nullptr) << id;
  // Two moves: the second is a motion inside the button, which is what makes it track the hover.
  Hover(window, rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
  Hover(window, rect.left + rect.Width() / 2 + 1, rect.top + rect.Height() / 2);
  Until([&] {
    bool over = false;
    uikit::RunOnUi([&] { over = button->IsTracking(); });
    return over;
  });
  pointer_.Press();
  pointer_.Release();
}

bool MainWindowTest::BoxOpen() {
  bool open = false;
  uikit::RunOnUi([&] { open = testsupport::IsMessageBoxOpen(); });
  return open;
}

std::u16string MainWindowTest::AnswerBox(int answer) {
  std::u16string text;
  // After the timeout the placeholder text makes a caller's comparison fail visibly instead of
  // hanging.
  if (!Until([] { return BoxOpen(); })) return u"<no box>";
  // Reading and answering happen in one UI call, so the text belongs to the box that is answered.
  uikit::RunOnUi([&] {
    text = testsupport::OpenMessageBoxText();
    testsupport::AnswerOpenMessageBox(answer);
  });
  return text;
}

bool MainWindowTest::UntilDrawn(CAutoPatchDlg& window,
                                const std::function<bool(const uikit::Bitmap&)>& condition) {
  uikit::Bitmap picture;
  if (Until([&] {
        picture = Snapshot(window);
        return !picture.IsEmpty() && condition(picture);
      })) {
    return true;
  }
  // What the window showed instead, beside the test's output.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // On timeout the last snapshot is saved, for example as "Name-unexpected-1.png", with the
  // counter keeping repeated failures apart.
  picture.SavePng(previous_ / (std::string(test->name()) + "-unexpected-" + std::to_string(++unexpected_) + ".png"));
  return false;
}

void MainWindowTest::SaveWindowPicture(CAutoPatchDlg& window, const std::string& suffix) {
  std::string name;
  uikit::RunOnUi([&] {
    if (window.IsWindow()) name = SaveScreenshot(window.GetScreenRect(), suffix);
  });
  // Beside the test's output, not in the game directory that goes with the test.
  if (!name.empty()) platform::RenameReplacing(dir_.path() / name, previous_ / name);
}

// With rect {411,256,425,270} and other at (411,306), a 14×14 block is compared with one 50 pixels
// lower; the first differing pixel ends the search, and an empty rect gives true.
bool SameArea(const uikit::Bitmap& picture, const uikit::Rect& rect, const uikit::Bitmap& other, int otherX,
              int otherY) {
  for (int y = 0; y < rect.Height(); ++y) {
    for (int x = 0; x < rect.Width(); ++x) {
      if (picture.GetPixel(rect.left + x, rect.top + y) != other.GetPixel(otherX + x, otherY + y)) return false;
    }
  }
  return true;
}

// Right and bottom are excluded; each pixel with red above 200, green between 100 and 190 and blue
// below 90 adds 1.
int OrangePixels(const uikit::Bitmap& picture, const uikit::Rect& rect) {
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const uikit::Color c = picture.GetPixel(x, y);
      count += uikit::RedOf(c) > 200 && uikit::GreenOf(c) > 100 && uikit::GreenOf(c) < 190 && uikit::BlueOf(c) < 90;
    }
  }
  return count;
}

}  // namespace ui::testing
