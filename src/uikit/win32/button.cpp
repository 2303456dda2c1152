// The owner-drawn push button on Win32: the system delivers the pointer and the keys, the
// button's PushButtonState keeps the push button's rules, the subclass draws.
#include <windowsx.h>

#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace uikit {
namespace {

HRGN MakeRegion(const std::vector<Rect>& rects) {
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  for (const Rect& r : rects) {
    HRGN part = ::CreateRectRgn(r.left, r.top, r.right, r.bottom);
    ::CombineRgn(region, region, part, RGN_OR);
    ::DeleteObject(part);
  }
  return region;
}

// The system owns a region once it is the window's.
void ApplyShape(HWND hwnd, const std::vector<Rect>& shape) {
  ::SetWindowRgn(hwnd, shape.empty() ? nullptr : MakeRegion(shape), TRUE);
}

}  // namespace

struct ButtonEvents {
  static Button* Of(HWND hwnd) { return reinterpret_cast<Button*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

  // Points of pointer events are judged against the button's size as it is now.
  static Button& Sized(Button& b) {
    const Rect r = b.GetWindowRect();
    b.state_.SetSize(r.Width(), r.Height());
    return b;
  }

  // The system's capture follows the button's: held from the press until the release.
  static void SyncCapture(HWND hwnd, Button& b) {
    if (b.state_.Captured() && ::GetCapture() != hwnd) ::SetCapture(hwnd);
    else if (!b.state_.Captured() && ::GetCapture() == hwnd) ::ReleaseCapture();
  }

  static void Paint(HWND hwnd, Button& b) {
    const Rect r = b.GetWindowRect();
    const int w = std::max(1, r.Width()), h = std::max(1, r.Height());
    // The button draws into its own pixels, over what the dialog shows beneath it.
    Bitmap pixels = Bitmap::Create(w, h);
    {
      Dc dc(pixels);
      DrawParentUnder(b, dc);
      b.OnEraseBkgnd();
      b.state_.SetSize(w, h);
      b.DrawItem(dc, {{0, 0, w, h}, b.GetPushed(), b.HasFocus(), !::IsWindowEnabled(hwnd)});
    }
    PAINTSTRUCT paint;
    HDC screen = ::BeginPaint(hwnd, &paint);
    ::BitBlt(screen, 0, 0, w, h, pixels.impl()->dc, 0, 0, SRCCOPY);
    ::EndPaint(hwnd, &paint);
  }

  static void TrackLeave(HWND hwnd, Control::Impl& c) {
    if (c.trackingLeave) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    c.trackingLeave = ::TrackMouseEvent(&track) != FALSE;
  }

  static bool Pointer(HWND hwnd, Button& b, UINT message, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
      case WM_LBUTTONDOWN: Sized(b).OnLButtonDown(x, y); break;
      case WM_LBUTTONDBLCLK: Sized(b).OnLButtonDblClk(x, y); break;
      case WM_LBUTTONUP: Sized(b).OnLButtonUp(x, y); break;
      case WM_MOUSEMOVE:
        TrackLeave(hwnd, *b.impl());
        Sized(b).OnMouseMove(x, y);
        return true;
      case WM_MOUSELEAVE:
        b.impl()->trackingLeave = false;
        b.state_.Leave();
        b.OnMouseLeave();
        return true;
      default: return false;
    }
    if (b.IsWindow()) SyncCapture(hwnd, b);
    return true;
  }

  static LRESULT Handle(HWND hwnd, Button& b, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Pointer(hwnd, b, message, lParam)) return 0;
    switch (message) {
      case WM_PAINT: Paint(hwnd, b); return 0;
      case WM_ERASEBKGND: return 1;
      case WM_KEYDOWN:
        if (wParam != VK_SPACE) break;
        b.OnKeyDown(kKeySpace);
        return 0;
      case WM_KEYUP:
        if (wParam != VK_SPACE) break;
        b.OnKeyUp(kKeySpace);
        return 0;
      case WM_KILLFOCUS:
        b.OnKillFocus();
        if (b.IsWindow()) SyncCapture(hwnd, b);
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_SETFOCUS:
      case WM_ENABLE: ::InvalidateRect(hwnd, nullptr, FALSE); return 0;
      case WM_GETDLGCODE: return DLGC_BUTTON;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Button* b = ButtonEvents::Of(hwnd);
  if (!b) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return ButtonEvents::Handle(hwnd, *b, message, wParam, lParam);
}

bool Button::CreateWindowFor(Dialog& parent) {
  HWND hwnd = CreateChildWindow(*this, parent, kButtonClass, WS_TABSTOP);
  if (!hwnd) return false;
  // The button is reached through its window as a Button, whatever it derives from.
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ApplyShape(hwnd, state_.Shape());
  return true;
}

void Button::SetWindowRegion(const std::vector<Rect>& rects) {
  state_.SetShape(rects);
  if (!impl()->hwnd) return;
  ApplyShape(impl()->hwnd, rects);
  Invalidate();
}

}  // namespace uikit
