// The pointer and keyboard of the GUI tests on X: events through the X server's test extension.
// The fixture's header first: X11's macros (None, Bool ...) would break GoogleTest's own names.
#include "uikit/gui_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

void Pointer::TurnWheel(bool down) {
  if (!display_) return;
  const unsigned button = down ? 5 : 4;  // the X server's wheel buttons
  XTestFakeButtonEvent(X(display_), button, True, CurrentTime);
  XTestFakeButtonEvent(X(display_), button, False, CurrentTime);
  XSync(X(display_), False);
}

}  // namespace testsupport
