// The test probes on Windows: the screen's pixels, a dialog's back buffer, the open message box.
#include "uikit/window_probe.h"

#include <windows.h>

#include <cstdlib>

#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace testsupport {
namespace {
bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
}  // namespace

// Under Wine the windows are X windows: without an X display there is nothing to show them on.
std::string MissingDisplay() {
  if (UnderWine() && !std::getenv("DISPLAY")) return "no X display for Wine (run the GUI tests under Xvfb)";
  return {};
}

uikit::Bitmap CaptureScreen(const uikit::Rect& r) {
  if (r.IsEmpty()) return {};
  uikit::Bitmap shot = uikit::Bitmap::Create(r.Width(), r.Height());
  HDC screen = ::GetDC(nullptr);
  ::BitBlt(shot.impl()->dc, 0, 0, r.Width(), r.Height(), screen, r.left, r.top, SRCCOPY);
  ::ReleaseDC(nullptr, screen);
  ::GdiFlush();
  return shot;
}

uikit::Bitmap WindowPixels(const uikit::Dialog& dialog) {
  dialog.impl()->RenderDirty();
  return dialog.impl()->backBuffer.Clone();
}

// Windows' browser control renders pages; the tests' Wine runs without its HTML engine.
bool HtmlViewShowsPages() { return !UnderWine(); }
bool HasWebEngine(const uikit::HtmlView& view) { return view.impl()->browser != nullptr; }

bool TakesKeys(const uikit::Dialog& dialog) {
  HWND window = dialog.impl()->hwnd;
  HWND focus = ::GetFocus();
  return window && ::GetForegroundWindow() == window && (focus == window || ::IsChild(window, focus));
}

bool IsMessageBoxOpen() { return uikit::OpenMessageBox() != nullptr; }

// A box closed without a button (-4) gets the system's close request.
bool AnswerOpenMessageBox(int answer) {
  HWND box = uikit::OpenMessageBox();
  if (!box) return false;
  if (answer < 0) ::PostMessageW(box, WM_CLOSE, 0, 0);
  else ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
  return true;
}

// The box's text is its static control 0xFFFF.
std::u16string OpenMessageBoxText() {
  HWND box = uikit::OpenMessageBox();
  if (!box) return {};
  wchar_t text[1024] = {};
  const int length = ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

}  // namespace testsupport
