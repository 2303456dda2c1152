/*
 * Provides the shared setup and waits behind every GUI test: SetUp skips when MissingDisplay gives
 * a reason and otherwise starts the window system. Every wait goes through uikit::PumpUntil, so
 * window events keep running while the test polls. WaitUntilShown compares the dialog's back
 * buffer with a screen capture at two corners. SaveScreenshot settles pending drawing before it
 * captures.
 */
#include "uikit/gui_fixture.h"

#include <cstdlib>
#include <string>

#include "platform/path_text.h"
#include "uikit/window_probe.h"
#include "uikit/ui_thread.h"

namespace testsupport {

void GuiTest::SetUp() {
  if (const std::string missing = testsupport::MissingDisplay(); !missing.empty()) GTEST_SKIP() << missing;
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
    // Because the predicate is never true, PumpUntil handles events for the full 30 ms;
    // PumpPending then runs whatever is left queued.
    uikit::PumpUntil([] { return false; }, 30);
    uikit::PumpPending();
  }
}

std::string GuiTest::SaveScreenshot(const uikit::Rect& screenRect, const std::string& suffix) {
  Settle();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For suffix "a" in test DcTest.Foo, the file is DcTest.Foo-a.png.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (!suffix.empty()) name += "-" + suffix;
  name += ".png";
  testsupport::CaptureScreen(screenRect).SavePng(platform::PathFromUtf8(name));
  return name;
}

uikit::Point GuiTest::ScreenPoint(const uikit::Dialog& dialog, int x, int y) {
  const uikit::Rect r = dialog.GetScreenRect();
  return {r.left + x, r.top + y};
}

}  // namespace testsupport
