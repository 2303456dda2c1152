// The pointer and keyboard of the GUI tests on Windows: input injected with SendInput, as the
// system's own devices deliver it.
#include <windows.h>

#include "uikit/gui_fixture.h"

namespace testsupport {
namespace {

void Send(INPUT input) { ::SendInput(1, &input, sizeof(input)); }

INPUT Mouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  return input;
}

// The X key symbols the tests name, as the system's virtual keys.
WORD VirtualKey(unsigned long keysym) {
  switch (keysym) {
    case kKeyEscape: return VK_ESCAPE;
    case kKeyReturn: return VK_RETURN;
    case 0x20: return VK_SPACE;
  }
  return static_cast<WORD>(::VkKeyScanW(static_cast<wchar_t>(keysym)) & 0xFF);
}

}  // namespace

Pointer::Pointer() : display_(nullptr) {}
Pointer::~Pointer() = default;

// Absolute moves are in 0..65535 across the screen; the rounding may land a pixel off, which a
// final placement corrects.
void Pointer::MoveTo(int x, int y) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT move = Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
  move.mi.dx = static_cast<LONG>((x * 65536LL + width / 2) / width);
  move.mi.dy = static_cast<LONG>((y * 65536LL + height / 2) / height);
  Send(move);
  POINT at{};
  if (::GetCursorPos(&at) && (at.x != x || at.y != y)) ::SetCursorPos(x, y);
}

void Pointer::Press() { Send(Mouse(MOUSEEVENTF_LEFTDOWN)); }
void Pointer::Release() { Send(Mouse(MOUSEEVENTF_LEFTUP)); }

void Pointer::Click(int x, int y) {
  MoveTo(x, y);
  Press();
  Release();
}

void Pointer::TypeKey(unsigned long keysym) {
  INPUT key{};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VirtualKey(keysym);
  Send(key);
  key.ki.dwFlags = KEYEVENTF_KEYUP;
  Send(key);
}

// A notch away from the player is a positive turn.
void Pointer::TurnWheel(bool down) {
  INPUT wheel = Mouse(MOUSEEVENTF_WHEEL);
  wheel.mi.mouseData = static_cast<DWORD>(down ? -WHEEL_DELTA : WHEEL_DELTA);
  Send(wheel);
}

}  // namespace testsupport
