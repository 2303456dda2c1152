#include "uikit/dialog.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "uikit/control.h"
#include "uikit/ui_thread.h"
#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"
#include "uikit/window_posts.h"

namespace uikit {
namespace {

// Modal loops running on the UI thread, innermost last.
std::vector<Dialog::Impl*> g_modalLoops;

HWND OwnerWindow(const Dialog* owner) { return owner ? owner->impl()->hwnd : nullptr; }

Dialog::Impl* DialogOf(HWND hwnd) { return reinterpret_cast<Dialog::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Centred on its owner when the owner is on the screen, else on the screen's work area.
POINT CentredCorner(HWND owner, int width, int height) {
  RECT area{};
  if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &area);
  else ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return {area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}

// A modal window takes the input from every other window of the thread while it runs.
BOOL CALLBACK DisableOther(HWND hwnd, LPARAM data) {
  auto* d = reinterpret_cast<Dialog::Impl*>(data);
  if (hwnd != d->hwnd && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd)) {
    ::EnableWindow(hwnd, FALSE);
    d->disabledForModal.push_back(hwnd);
  }
  return TRUE;
}

void EnableOthers(Dialog::Impl& d) {
  for (HWND hwnd : d.disabledForModal)
    if (::IsWindow(hwnd)) ::EnableWindow(hwnd, TRUE);
  d.disabledForModal.clear();
}

HICON IconFrom(const Bitmap& picture) {
  Bitmap mask = Bitmap::Create(picture.Width(), picture.Height(), Rgb(0, 0, 0));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.impl()->handle;
  info.hbmColor = picture.impl()->handle;
  return ::CreateIconIndirect(&info);
}

}  // namespace

DialogState& StateOf(const Dialog& dialog) { return *dialog.impl(); }

void ResizeBackBuffer(DialogState& d) {
  Bitmap fresh = Bitmap::Create(d.width, d.height);
  if (!d.backBuffer.IsEmpty()) Dc(fresh).BitBlt(0, 0, d.width, d.height, d.backBuffer, 0, 0);
  d.backBuffer = fresh;
}

void ResizeWindow(Dialog& dialog) {
  const Dialog::Impl& d = *dialog.impl();
  ::SetWindowPos(d.hwnd, nullptr, 0, 0, d.width, d.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct DialogEvents {
  static void Paint(Dialog::Impl& d) {
    PAINTSTRUCT paint;
    HDC screen = ::BeginPaint(d.hwnd, &paint);
    d.RenderDirty();
    ::GdiFlush();
    const RECT& r = paint.rcPaint;
    ::BitBlt(screen, r.left, r.top, r.right - r.left, r.bottom - r.top, d.backBuffer.impl()->dc, r.left, r.top, SRCCOPY);
    ::EndPaint(d.hwnd, &paint);
  }

  static void TrackLeave(HWND hwnd, bool& tracking) {
    if (tracking) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    tracking = ::TrackMouseEvent(&track) != FALSE;
  }

  // The pointer left for one of the dialog's own controls: still inside, as the toolkit sees it.
  static bool PointerStillInside(HWND hwnd) {
    POINT at{};
    ::GetCursorPos(&at);
    HWND under = ::WindowFromPoint(at);
    return under && under != hwnd && ::IsChild(hwnd, under);
  }

  static void Wheel(Dialog::Impl& d, WPARAM wParam, LPARAM lParam) {
    d.wheelDelta += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = d.wheelDelta / WHEEL_DELTA;
    d.wheelDelta -= notches * WHEEL_DELTA;
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(d.hwnd, &at);
    if (notches != 0) d.self->OnMouseWheel(notches, at.x, at.y);
  }

  static bool Pointer(Dialog::Impl& d, UINT message, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
      case WM_LBUTTONDOWN:
        d.leftDown = true;
        d.pressedAt = {x, y};
        ::ClientToScreen(d.hwnd, &d.pressedAt);
        d.self->OnLButtonDown(x, y);
        return true;
      case WM_LBUTTONDBLCLK:
        d.leftDown = true;
        d.self->OnLButtonDblClk(x, y);
        return true;
      case WM_LBUTTONUP:
        d.leftDown = false;
        d.self->OnLButtonUp(x, y);
        return true;
      case WM_MOUSEMOVE:
        TrackLeave(d.hwnd, d.trackingLeave);
        d.self->OnMouseMove(x, y);
        return true;
      case WM_MOUSELEAVE:
        d.trackingLeave = false;
        if (!PointerStillInside(d.hwnd)) d.self->OnMouseLeave();
        return true;
      case WM_MOUSEWHEEL:
        Wheel(d, wParam, lParam);
        return true;
    }
    return false;
  }

  static LRESULT TextBoxColours(WPARAM wParam) {
    static HBRUSH ground = ::CreateSolidBrush(kTextBoxGround);
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetTextColor(dc, kTextBoxText);
    ::SetBkColor(dc, kTextBoxGround);
    return reinterpret_cast<LRESULT>(ground);
  }

  static LRESULT Handle(Dialog::Impl& d, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Pointer(d, message, wParam, lParam)) return 0;
    switch (message) {
      case WM_PAINT: Paint(d); return 0;
      case WM_ERASEBKGND: return 1;  // the back buffer covers the whole window
      case WM_TIMER: d.self->OnTimer(static_cast<int>(wParam)); return 0;
      case WM_COMMAND: d.SendCommand(LOWORD(wParam)); return 0;
      case WM_CLOSE: d.SendCommand(kIdCancel); return 0;  // the dialog decides whether it ends
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT: return TextBoxColours(wParam);
    }
    return ::DefWindowProcW(d.hwnd, message, wParam, lParam);
  }
};

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* d = static_cast<Dialog::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    d->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  }
  Dialog::Impl* d = DialogOf(hwnd);
  if (!d || d->hwnd != hwnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return DialogEvents::Handle(*d, message, wParam, lParam);
}

bool TranslateDialogKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE)) return false;
  HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  wchar_t name[32] = {};
  if (!root || !::GetClassNameW(root, name, 32) || std::wstring_view(name) != kDialogClass) return false;
  Dialog::Impl* d = DialogOf(root);
  if (!d || d->hwnd != root) return false;
  for (Control* c : d->controls)
    if (c->impl()->wantsKeys && (c->impl()->hwnd == message.hwnd || ::IsChild(c->impl()->hwnd, message.hwnd)))
      return false;
  d->SendCommand(message.wParam == VK_ESCAPE ? kIdCancel : kIdOk);
  return true;
}

Dialog::Dialog() : impl_(std::make_unique<Impl>()), posts_(std::make_shared<WindowPosts>()) { impl_->self = this; }

Dialog::~Dialog() { DestroyWindow(); }

bool MakeWindow(Dialog& dialog, Dialog* owner) {
  Dialog::Impl& d = *dialog.impl();
  d.placed = false;
  HWND ownerWindow = OwnerWindow(owner);
  const POINT corner = CentredCorner(ownerWindow, d.width, d.height);
  // No caption and no frame: the client area is the whole window. The system menu and the
  // minimise box are what the taskbar offers for a window without a title bar.
  ::CreateWindowExW(ownerWindow ? 0 : WS_EX_APPWINDOW, kDialogClass, WideChars(d.title),
                    WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, corner.x, corner.y, d.width, d.height,
                    ownerWindow, nullptr, ProgramModule(), &d);
  if (!d.hwnd) return false;
  dialog.SetClientSize(d.width, d.height);
  dialog.SetCaption(d.title);
  if (d.iconId) dialog.SetIcon(d.iconId);
  return true;
}

// Centred at the size the initialisation gave it, unless the program has placed it.
void ShowNewWindow(Dialog& dialog, Dialog* owner) {
  Dialog::Impl& d = *dialog.impl();
  if (!d.placed) {
    const POINT centred = CentredCorner(OwnerWindow(owner), d.width, d.height);
    ::SetWindowPos(d.hwnd, nullptr, centred.x, centred.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ShowWindow(d.hwnd, SW_SHOW);
  ::SetForegroundWindow(d.hwnd);
}

int Dialog::DoModal(Dialog* owner) {
  Impl& d = *impl_;
  d.modal = true;
  if (!Create(owner)) {
    d.modal = false;
    return -1;
  }
  ::EnumThreadWindows(::GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&d));
  if (!d.ended) {
    d.inLoop = true;
    g_modalLoops.push_back(&d);
    MSG message;
    while (!d.ended) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) {  // the program is quitting: every loop ends
        if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
        d.result = -1;
        break;
      }
      DispatchOne(message);
    }
    std::erase(g_modalLoops, &d);
    d.inLoop = false;
  }
  // The windows below take the input back before this one goes, so one of them is activated.
  EnableOthers(d);
  DestroyWindow();
  d.modal = false;
  return d.result;
}

void Dialog::EndDialog(int result) {
  impl_->result = result;
  impl_->ended = true;
  if (!impl_->modal && impl_->hwnd && ::IsWindowVisible(impl_->hwnd)) DestroyWindow();
}

void Dialog::PostQuit() {
  PostToUi([] {
    if (g_modalLoops.empty()) return;
    g_modalLoops.back()->self->EndDialog(-1);
  });
}

void Dialog::DestroyWindow() {
  Impl& d = *impl_;
  if (!d.hwnd) return;
  for (int id : d.timers) ::KillTimer(d.hwnd, static_cast<UINT_PTR>(id));
  d.timers.clear();
  posts_->Close();
  OnDestroy();
  for (Control* c : d.controls) ForgetWindow(*c);
  d.controls.clear();
  EnableOthers(d);
  HWND hwnd = std::exchange(d.hwnd, nullptr);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd);
  if (d.icon) ::DestroyIcon(std::exchange(d.icon, nullptr));
}

bool Dialog::IsWindow() const { return impl_->hwnd != nullptr; }

Rect Dialog::GetScreenRect() const {
  POINT corner{0, 0};
  if (impl_->hwnd) ::ClientToScreen(impl_->hwnd, &corner);
  return Rect::FromSize(corner.x, corner.y, impl_->width, impl_->height);
}

void Dialog::MoveTo(int screenX, int screenY) {
  impl_->placed = true;
  if (impl_->hwnd) ::SetWindowPos(impl_->hwnd, nullptr, screenX, screenY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Dialog::SetCaption(const std::u16string& text) {
  impl_->title = text;
  if (impl_->hwnd) ::SetWindowTextW(impl_->hwnd, WideChars(impl_->title));
}

void Dialog::SetIcon(int resourceId) {
  Impl& d = *impl_;
  d.iconId = resourceId;
  if (!d.hwnd) return;
  const Bitmap picture = Bitmap::Load(resourceId);
  if (picture.IsEmpty()) return;
  HICON icon = IconFrom(picture);
  ::SendMessageW(d.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(d.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  if (d.icon) ::DestroyIcon(d.icon);
  d.icon = icon;
}

void Dialog::BringToFront() {
  if (!impl_->hwnd) return;
  ::SetWindowPos(impl_->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(impl_->hwnd);
}

void Dialog::Minimize() {
  if (impl_->hwnd) ::ShowWindow(impl_->hwnd, SW_MINIMIZE);
}

void Dialog::InvalidateRect(const Rect& rect, bool erase) {
  Impl& d = *impl_;
  if (!d.dirty.Add(rect, erase, d.ClientBounds())) return;
  // The controls over the area are drawn again too: they show the dialog's pixels beneath them.
  const RECT area = ToRect(rect.Intersect(d.ClientBounds()));
  if (d.hwnd) ::RedrawWindow(d.hwnd, &area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Dialog::UpdateWindow() {
  impl_->RenderDirty();
  if (impl_->hwnd) ::UpdateWindow(impl_->hwnd);
}

// Drawn into the back buffer, and shown on the screen the moment the DC goes away.
Dc Dialog::GetClientDc() {
  Dc dc = impl_->BackBufferDc(impl_->ClientBounds());
  HWND hwnd = impl_->hwnd;
  dc.impl()->onRelease = [hwnd, alive = impl_.get()](const Rect& r) {
    if (!hwnd || alive->hwnd != hwnd) return;
    HDC screen = ::GetDC(hwnd);
    ::BitBlt(screen, r.left, r.top, r.Width(), r.Height(), alive->backBuffer.impl()->dc, r.left, r.top, SRCCOPY);
    ::ReleaseDC(hwnd, screen);
  };
  return dc;
}

// Timer messages come after input and drawing, so a short period never keeps a window from
// repainting.
void Dialog::SetTimer(int id, int periodMs) {
  KillTimer(id);
  if (!impl_->hwnd) return;
  ::SetTimer(impl_->hwnd, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(1, periodMs)), nullptr);
  impl_->timers.insert(id);
}

void Dialog::KillTimer(int id) {
  if (!impl_->timers.erase(id)) return;
  if (impl_->hwnd) ::KillTimer(impl_->hwnd, static_cast<UINT_PTR>(id));
}

// The system's own move loop, as a press on a title bar starts it; it returns when the button
// is let go.
void Dialog::BeginDrag() {
  Impl& d = *impl_;
  if (!d.hwnd || !d.leftDown) return;
  d.leftDown = false;  // the drag takes the release
  // A button already let go (a quick click handled late) would leave the window stuck to the
  // pointer until the next click: the move loop waits for a release that has been.
  if (!(::GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
  // From where the press was: the pointer may have moved on since.
  ::ReleaseCapture();
  ::SendMessageW(d.hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(d.pressedAt.x, d.pressedAt.y));
}

void PlaceChild(Dialog&, Control& control) {
  const Control::Impl& c = *control.impl();
  if (c.style & kStyleDisabled) ::EnableWindow(c.hwnd, FALSE);
}

void ShowChild(Control& control) { ::ShowWindow(control.impl()->hwnd, SW_SHOWNA); }

}  // namespace uikit
