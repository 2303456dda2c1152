// Dialog windows under a real X server: modal loops, timers, painting, pointer handling, the
// caption drag, message boxes and the hand-over from worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uikit/dialog.h"
#include "uikit/gui_fixture.h"
#include "uikit/message_box.h"
#include "uikit/window_probe.h"
#include "uikit/ui_gate.h"
#include "uikit/ui_thread.h"

namespace uikit {
namespace {

using testsupport::AnswerOpenMessageBox;
using testsupport::CaptureScreen;
using testsupport::GuiTest;
using testsupport::IsMessageBoxOpen;

constexpr Color kGround = Rgb(20, 30, 50), kMark = Rgb(250, 200, 0);

class PlainDialog : public Dialog {
 public:
  std::function<void(PlainDialog&, int)> onTimer;
  std::vector<std::string> mouse;
  bool dragOnPress = false;
  std::atomic<bool> pressed{false};  // for a thread that drives the pointer

 protected:
  bool OnInitDialog() override {
    SetClientSize(200, 120);
    return true;
  }
  bool OnEraseBkgnd(Dc& dc) override {
    dc.FillSolidRect(GetClientRect(), kGround);
    return true;
  }
  void OnTimer(int id) override {
    if (onTimer) onTimer(*this, id);
  }
  void OnLButtonDown(int x, int y) override {
    mouse.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    pressed = true;
    if (dragOnPress) Dialog::OnLButtonDown(x, y);
  }
  void OnLButtonUp(int x, int y) override { mouse.push_back("up " + std::to_string(x) + "," + std::to_string(y)); }
  void OnLButtonDblClk(int x, int y) override {
    mouse.push_back("dblclk " + std::to_string(x) + "," + std::to_string(y));
  }
};

class DialogGuiTest : public GuiTest {};

// Posts from a worker while the window is being made and lets the posts reach the UI thread
// before the window is up.
class PostingDialog : public PlainDialog {
 public:
  std::vector<std::string> ran;

 protected:
  bool OnInitDialog() override {
    PlainDialog::OnInitDialog();
    std::thread worker([this] {
      for (const char* name : {"first", "second"}) Post([this, name] { ran.emplace_back(name); });
    });
    worker.join();
    PumpPending();
    ran.emplace_back("made");
    return true;
  }
};

// The main window starts its region list fetch while it is being made: a list that arrives
// before the window is up waits for it, then runs, in the order posted.
TEST_F(DialogGuiTest, WorkPostedWhileTheWindowIsBeingMadeRunsOnceItIsUp) {
  PostingDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(WaitFor([&] { return dialog.ran.size() == 3; }));
  EXPECT_EQ(dialog.ran, (std::vector<std::string>{"made", "first", "second"}));
}

TEST_F(DialogGuiTest, DoModalReturnsWhatEndDialogGaveAndAPostedQuitEndsOnlyTheInnermostLoop) {
  PlainDialog outer, inner;
  int innerResult = 0;
  inner.onTimer = [](PlainDialog&, int) { Dialog::PostQuit(); };
  outer.onTimer = [&](PlainDialog& self, int id) {
    self.KillTimer(id);
    inner.SetTimer(1, 20);  // takes effect once the inner window exists
    inner.onTimer = [](PlainDialog& d, int) {
      d.KillTimer(1);
      Dialog::PostQuit();
    };
    innerResult = [&] {
      PostToUi([&] { inner.SetTimer(1, 20); });
      return inner.DoModal(&self);
    }();
    self.EndDialog(42);
  };
  PostToUi([&] { outer.SetTimer(7, 10); });
  EXPECT_EQ(outer.DoModal(), 42);
  EXPECT_EQ(innerResult, -1);
  EXPECT_FALSE(outer.IsWindow());
}

TEST_F(DialogGuiTest, EraseAndClientDcDrawIntoTheWindowAndInvalidateRepaintsOnlyItsRectangle) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(WaitUntilShown(dialog));
  EXPECT_EQ(testsupport::WindowPixels(dialog).GetPixel(100, 60), kGround);
  {
    Dc dc = dialog.GetClientDc();
    dc.FillSolidRect({0, 0, 200, 120}, kMark);
  }
  EXPECT_EQ(testsupport::WindowPixels(dialog).GetPixel(100, 60), kMark);
  dialog.InvalidateRect({0, 0, 50, 50});
  dialog.UpdateWindow();
  const Bitmap after = testsupport::WindowPixels(dialog);
  EXPECT_EQ(after.GetPixel(10, 10), kGround);
  EXPECT_EQ(after.GetPixel(100, 60), kMark);
  Settle();
  const Bitmap screen = CaptureScreen(dialog.GetScreenRect());
  EXPECT_EQ(screen.GetPixel(10, 10), kGround);
  EXPECT_EQ(screen.GetPixel(100, 60), kMark);
  SaveScreenshot(dialog.GetScreenRect());
}

TEST_F(DialogGuiTest, PointerEventsArriveInClientCoordinatesAndASecondQuickPressIsADoubleClick) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(WaitUntilShown(dialog));
  const Point p = ScreenPoint(dialog, 30, 40);
  pointer_.Click(p.x, p.y);
  pointer_.Click(p.x, p.y);
  pointer_.Click(p.x, p.y);
  ASSERT_TRUE(WaitFor([&] { return dialog.mouse.size() >= 6; }));
  const std::vector<std::string> expected = {"down 30,40", "up 30,40", "dblclk 30,40", "up 30,40", "down 30,40",
                                             "up 30,40"};
  EXPECT_EQ(dialog.mouse, expected);
}

// A thread of its own plays the player's hand: a drag may be the window system's own move loop,
// which holds the UI thread from the press until the button is let go.
TEST_F(DialogGuiTest, TheLeftButtonDragsTheWindowFromAnyPoint) {
  PlainDialog dialog;
  dialog.dragOnPress = true;
  ASSERT_TRUE(dialog.Create());
  dialog.MoveTo(100, 100);
  ASSERT_TRUE(WaitFor([&] { return dialog.GetScreenRect().left == 100; }));
  ASSERT_TRUE(WaitUntilShown(dialog));
  const Point start = ScreenPoint(dialog, 150, 90);
  pointer_.MoveTo(start.x, start.y);
  std::atomic<bool> released{false}, sawPress{false};
  std::thread player([&] {
    pointer_.Press();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!dialog.pressed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    sawPress = dialog.pressed.load();
    for (int step = 1; sawPress && step <= 6; ++step) pointer_.MoveTo(start.x + step * 10, start.y + step * 5);
    pointer_.Release();
    released = true;
  });
  const bool moved = WaitFor([&] {
    return released && dialog.GetScreenRect().left == 160 && dialog.GetScreenRect().top == 130;
  });
  player.join();
  EXPECT_TRUE(sawPress);
  EXPECT_TRUE(moved) << dialog.GetScreenRect().left << "," << dialog.GetScreenRect().top;
}

// The box runs its own loop on the UI thread; the "player" answers from a timed hand-over.
void AnswerWhenShown(int answer, const std::function<void()>& whileShown) {
  PostToUiAfter(20, [=] {
    if (!IsMessageBoxOpen()) return AnswerWhenShown(answer, whileShown);
    whileShown();
    AnswerOpenMessageBox(answer);
  });
}

TEST_F(DialogGuiTest, AMessageBoxAskedFromAWorkerRunsOnTheUiThreadAndBlocksUntilAnswered) {
  PlainDialog owner;
  ASSERT_TRUE(owner.Create());
  std::atomic<int> answer{0};
  int answerWhileShown = -1;
  AnswerWhenShown(kIdNo, [&] {
    answerWhileShown = answer.load();
    const Rect owned = owner.GetScreenRect();
    SaveScreenshot({owned.left - 150, owned.top - 100, owned.right + 150, owned.bottom + 100});
  });
  std::thread worker([&] { answer = ShowMessageBox(&owner, u"确定要退出吗?", u"Fernwick", MessageBoxType::kYesNo); });
  const bool answered = WaitFor([&] { return answer.load() != 0; });
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answerWhileShown, 0);  // the worker waited while the box was shown
  EXPECT_EQ(answer.load(), kIdNo);
}

TEST_F(DialogGuiTest, MessageBoxesAnswerWithTheButtonPressedAndWithTheirCloseAnswer) {
  struct Case {
    MessageBoxType type;
    int pressed;
    int expected;
  };
  for (const Case& c : {Case{MessageBoxType::kOk, kIdOk, kIdOk}, Case{MessageBoxType::kOkCancel, kIdCancel, kIdCancel},
                        Case{MessageBoxType::kYesNo, kIdYes, kIdYes}, Case{MessageBoxType::kOk, -4, kIdOk},
                        Case{MessageBoxType::kOkCancel, -4, kIdCancel}, Case{MessageBoxType::kYesNo, -4, kIdNo}}) {
    AnswerWhenShown(c.pressed, [] {});  // -4: the box closed without a button
    EXPECT_EQ(ShowMessageBox(nullptr, u"请先选择服务器", u"Fernwick", c.type), c.expected);
  }
}

TEST_F(DialogGuiTest, WorkHandedOverRunsOnTheUiThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> blockingRan{false};
  std::thread worker([&] {
    PostToUi([&] { order.push_back(IsUiThread() ? 1 : -1); });
    RunOnUi([&] {
      order.push_back(IsUiThread() ? 2 : -2);
      blockingRan = true;
    });
    // RunOnUi has returned: its work is done before the worker goes on.
    EXPECT_TRUE(blockingRan.load());
    PostToUi([&] { order.push_back(3); });
  });
  ASSERT_TRUE(WaitFor([&] { return order.size() == 3; }));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace uikit

namespace uikit {
namespace {

// A worker asks through the gate while the UI thread is busy elsewhere (not handling events):
// closing the gate releases it at once, and its work never runs, now or later.
TEST_F(DialogGuiTest, AClosedGateReleasesAWaitingWorkerAndRefusesLaterRequests) {
  UiGate gate;
  std::atomic<bool> ran{false}, asked{false}, released{false};
  std::atomic<int> result{-1};
  std::thread worker([&] {
    asked = true;
    result = gate.Run([&ran] { ran = true; }) ? 1 : 0;
    released = true;
  });
  while (!asked) std::this_thread::yield();
  gate.Close();
  worker.join();  // would hang if the worker still waited for the UI thread
  EXPECT_TRUE(released);
  EXPECT_EQ(result, 0);
  Settle();  // the request was posted before the close: it finds the gate closed
  EXPECT_FALSE(ran);
  EXPECT_FALSE(gate.Run([&ran] { ran = true; })) << "refused on the UI thread too";
  std::thread late([&] { EXPECT_FALSE(gate.Run([&ran] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}

TEST_F(DialogGuiTest, AnOpenGateRunsTheWorkOnTheUiThreadAndWaitsForIt) {
  UiGate gate;
  std::atomic<bool> onUiThread{false}, returned{false};
  std::thread worker([&] {
    EXPECT_TRUE(gate.Run([&] { onUiThread = IsUiThread(); }));
    returned = true;
  });
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(onUiThread);
}

// Work run aside on the UI thread: the windows keep answering (posted work runs meanwhile),
// and RunAside returns only once the work is done.
TEST_F(DialogGuiTest, WorkRunAsideKeepsTheUiThreadAnswering) {
  std::atomic<bool> answered{false}, finished{false};
  PostToUi([&] { answered = true; });
  RunAside([&] {
    while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finished = true;
  });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace uikit

namespace uikit {
namespace {

// Workers reach a window through Post. Two requests made before the window is up both run once
// it is, in their order (a single waiting slot would keep only the last); a request that reaches
// a closed window, or a window object that has gone, is dropped without touching it.
TEST_F(DialogGuiTest, WorkPostedToAWindowWaitsForItRunsInOrderAndIsDroppedOnceItHasGone) {
  std::vector<std::string> ran;
  PlainDialog dialog;
  std::thread([&] {
    dialog.Post([&] { ran.push_back(dialog.IsWindow() ? "enable" : "enable without a window"); });
    dialog.Post([&] { ran.push_back(dialog.IsWindow() ? "launch" : "launch without a window"); });
  }).join();
  Settle();  // both reach the UI thread while there is no window yet
  EXPECT_TRUE(ran.empty());

  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(WaitFor([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"enable", "launch"}));
  dialog.Post([&] { ran.push_back("while up"); });
  ASSERT_TRUE(WaitFor([&] { return ran.size() == 3; }));

  dialog.DestroyWindow();
  std::thread([&] { dialog.Post([&] { ran.push_back("after the window closed"); }); }).join();
  Settle();
  EXPECT_EQ(ran.size(), 3u);

  auto gone = std::make_unique<PlainDialog>();
  ASSERT_TRUE(gone->Create());
  bool touched = false;
  gone->Post([&touched, window = gone.get()] { touched = window->IsWindow(); });
  gone.reset();  // the post is still on its way to the UI thread
  Settle();
  EXPECT_FALSE(touched);
}

}  // namespace
}  // namespace uikit
