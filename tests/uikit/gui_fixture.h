// GUI tests: real windows under the X server that scripts/test starts, driven by real pointer
// events (the XTest extension), waiting on what the windows report with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "uikit/dialog.h"
#include "uikit/geometry.h"

namespace testsupport {

// Keys for Pointer::TypeKey, as X key symbols on every system (<X11/keysym.h> has the rest).
inline constexpr unsigned long kKeyEscape = 0xff1b;
inline constexpr unsigned long kKeyReturn = 0xff0d;

// The pointer and keyboard: moves, button presses and keys as a player makes them.
class Pointer {
 public:
  Pointer();
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  void MoveTo(int screenX, int screenY);
  void Press();
  void Release();
  void Click(int screenX, int screenY);
  // Presses and releases a key of the keyboard (an X key symbol, e.g. XK_Escape).
  void TypeKey(unsigned long keysym);
  // One notch of the mouse wheel where the pointer is: towards the player (down) or away.
  void TurnWheel(bool down);

 private:
  // The X connection the events go through; Windows sends input without one.
  [[maybe_unused]] void* display_ = nullptr;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Handles window events until `done` or the deadline (15 s); the result of `done`.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000);
  // Waits until the screen shows `dialog`: its corners on screen are the corners it drew.
  static bool WaitUntilShown(const uikit::Dialog& dialog, int timeoutMs = 30000);
  // Lets pending events run out (drawing included).
  static void Settle();
  // Saves what the screen shows of `screenRect` as <test name>[-suffix].png in the working
  // directory, beside the test's output.
  static std::string SaveScreenshot(const uikit::Rect& screenRect, const std::string& suffix = "");
  // A point of `dialog`'s client area on the screen.
  static uikit::Point ScreenPoint(const uikit::Dialog& dialog, int x, int y);

  Pointer pointer_;
};

}  // namespace testsupport
