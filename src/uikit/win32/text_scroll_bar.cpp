// The text box's scroll bar in the skin's colours. The edit control's own bar is drawn in the
// system's colours, a light grey column on the dark skin; this one is a thin child window at the
// edit's right edge, drawn by us and kept in step with the text.
#include <windows.h>

#include <algorithm>

#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace uikit {
namespace {

constexpr int kBarWidth = 12;
constexpr int kMinThumb = 24;
constexpr COLORREF kTrack = RGB(0x16, 0x1d, 0x28);
constexpr COLORREF kThumb = RGB(0x4a, 0x57, 0x6b);

WNDPROC g_editProc = nullptr;  // the system edit control's own procedure
int g_grabOffset = -1;         // while the thumb is dragged: where it was taken, from its top

struct Thumb {
  int top = 0, height = 0;  // height 0: everything fits, nothing to scroll
  int lines = 0, visible = 1, first = 0;
};

int LineHeight(HWND edit) {
  HDC dc = ::GetDC(edit);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  return std::max<int>(1, metrics.tmHeight);
}

Thumb ThumbOf(HWND edit, int barHeight) {
  Thumb t;
  RECT format{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  t.lines = static_cast<int>(::SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
  t.visible = std::max(1, static_cast<int>(format.bottom - format.top) / LineHeight(edit));
  t.first = static_cast<int>(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  if (t.lines <= t.visible || barHeight <= kMinThumb) return t;
  t.height = std::max(kMinThumb, barHeight * t.visible / t.lines);
  t.top = (barHeight - t.height) * std::min(t.first, t.lines - t.visible) / (t.lines - t.visible);
  return t;
}

void Fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

void PaintBar(HWND bar) {
  RECT r{};
  ::GetClientRect(bar, &r);
  const Thumb t = ThumbOf(::GetParent(bar), r.bottom);
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(bar, &paint);
  Fill(dc, r, kTrack);
  if (t.height > 0) Fill(dc, RECT{3, t.top + 2, r.right - 3, t.top + t.height - 2}, kThumb);
  ::EndPaint(bar, &paint);
}

// Drags the thumb so that its top is at `top`: the text follows by whole lines.
void DragTo(HWND bar, int top) {
  HWND edit = ::GetParent(bar);
  RECT r{};
  ::GetClientRect(bar, &r);
  const Thumb t = ThumbOf(edit, r.bottom);
  if (t.height == 0) return;
  const int range = r.bottom - t.height;
  const int first = (std::clamp(top, 0, range) * (t.lines - t.visible) + range / 2) / range;
  ::SendMessageW(edit, EM_LINESCROLL, 0, first - t.first);
}

LRESULT CALLBACK ScrollBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  const int y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintBar(bar); return 0;
    case WM_LBUTTONDOWN: {
      RECT r{};
      ::GetClientRect(bar, &r);
      const Thumb t = ThumbOf(::GetParent(bar), r.bottom);
      if (t.height == 0) return 0;
      if (y >= t.top && y < t.top + t.height) {
        g_grabOffset = y - t.top;
        ::SetCapture(bar);
      } else {
        ::SendMessageW(::GetParent(bar), EM_SCROLL, y < t.top ? SB_PAGEUP : SB_PAGEDOWN, 0);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (g_grabOffset >= 0 && ::GetCapture() == bar) DragTo(bar, y - g_grabOffset);
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      g_grabOffset = -1;
      if (message == WM_LBUTTONUP && ::GetCapture() == bar) ::ReleaseCapture();
      return 0;
  }
  return ::DefWindowProcW(bar, message, wParam, lParam);
}

// The edit control as before; whatever may have scrolled its text redraws the bar, and a new
// size moves the bar to the new right edge.
LRESULT CALLBACK EditWithBarProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = ::CallWindowProcW(g_editProc, edit, message, wParam, lParam);
  HWND bar = ::GetWindow(edit, GW_CHILD);
  if (!bar) return result;
  switch (message) {
    case WM_SIZE:
      ::MoveWindow(bar, LOWORD(lParam) - kBarWidth, 0, kBarWidth, HIWORD(lParam), TRUE);
      break;
    case WM_SETTEXT:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_TIMER:
    case EM_LINESCROLL:
    case EM_SCROLL:
    case EM_SCROLLCARET:
    case EM_SETSEL:
      ::InvalidateRect(bar, nullptr, FALSE);
      break;
  }
  return result;
}

}  // namespace

void RegisterScrollBarClass() {
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = ScrollBarProc;
  c.hInstance = ProgramModule();
  c.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  c.lpszClassName = kScrollBarClass;
  ::RegisterClassExW(&c);
}

bool AttachScrollBar(HWND edit) {
  RECT r{};
  ::GetClientRect(edit, &r);
  HWND bar = ::CreateWindowExW(0, kScrollBarClass, L"", WS_CHILD | WS_VISIBLE, r.right - kBarWidth, 0, kBarWidth,
                               r.bottom, edit, nullptr, ProgramModule(), nullptr);
  if (!bar) return false;
  WNDPROC own = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(edit, GWLP_WNDPROC));
  if (own != EditWithBarProc) {
    g_editProc = own;
    ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditWithBarProc));
  }
  const LRESULT margins = ::SendMessageW(edit, EM_GETMARGINS, 0, 0);
  ::SendMessageW(edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, HIWORD(margins) + kBarWidth));
  return true;
}

}  // namespace uikit
