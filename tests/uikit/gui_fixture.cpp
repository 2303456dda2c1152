#include "uikit/gui_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "uikit/window_probe.h"
#include "uikit/ui_thread.h"

namespace testsupport {

namespace {
Display* X(void* d) { return static_cast<Display*>(d); }
}  // namespace

Pointer::Pointer() : display_(XOpenDisplay(nullptr)) {}
Pointer::~Pointer() {
  if (display_) XCloseDisplay(X(display_));
}

void Pointer::MoveTo(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(X(display_), -1, x, y, CurrentTime);
  XSync(X(display_), False);
}

void Pointer::Press() {
  if (!display_) return;
  XTestFakeButtonEvent(X(display_), 1, True, CurrentTime);
  XSync(X(display_), False);
}

void Pointer::Release() {
  if (!display_) return;
  XTestFakeButtonEvent(X(display_), 1, False, CurrentTime);
  XSync(X(display_), False);
}

void Pointer::Click(int x, int y) {
  MoveTo(x, y);
  Press();
  Release();
}

void Pointer::TypeKey(unsigned long keysym) {
  if (!display_) return;
  const KeyCode code = XKeysymToKeycode(X(display_), keysym);
  XTestFakeKeyEvent(X(display_), code, True, CurrentTime);
  XTestFakeKeyEvent(X(display_), code, False, CurrentTime);
  XSync(X(display_), False);
}

void GuiTest::SetUp() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs these under Xvfb)";
  ASSERT_TRUE(uikit::Initialize()) << "the window system did not start";
}

bool GuiTest::WaitFor(const std::function<bool()>& done, int timeoutMs) { return uikit::PumpUntil(done, timeoutMs); }

bool GuiTest::WaitUntilShown(const uikit::Dialog& dialog, int timeoutMs) {
  return WaitFor(
      [&] {
        if (!dialog.IsWindow()) return false;
        const uikit::Rect r = dialog.GetScreenRect();
        const uikit::Bitmap drawn = testsupport::WindowPixels(dialog), shown = testsupport::CaptureScreen(r);
        return shown.GetPixel(0, 0) == drawn.GetPixel(0, 0) &&
               shown.GetPixel(r.Width() - 1, r.Height() - 1) == drawn.GetPixel(r.Width() - 1, r.Height() - 1);
      },
      timeoutMs);
}

void GuiTest::Settle() {
  // Two quiet rounds: drawing queued by the first round runs in the second.
  for (int i = 0; i < 3; ++i) {
    uikit::PumpUntil([] { return false; }, 30);
    uikit::PumpPending();
  }
}

std::string GuiTest::SaveScreenshot(const uikit::Rect& screenRect, const std::string& suffix) {
  Settle();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (!suffix.empty()) name += "-" + suffix;
  name += ".png";
  testsupport::CaptureScreen(screenRect).SavePng(name);
  return name;
}

uikit::Point GuiTest::ScreenPoint(const uikit::Dialog& dialog, int x, int y) {
  const uikit::Rect r = dialog.GetScreenRect();
  return {r.left + x, r.top + y};
}

}  // namespace testsupport
