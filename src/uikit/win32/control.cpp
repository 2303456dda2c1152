/*
 * Gives each control a child window of the dialog and ties the two together. CreateChildWindow
 * stores the Control pointer in the window's user data so window procedures such as PanelProc can
 * find the object, and ForgetWindow clears it again so the object no longer receives messages. The
 * control's rectangle is kept in its Impl whether or not a window exists, and most calls do
 * nothing while there is no window. A plain panel paints itself by copying the dialog's back
 * buffer from beneath its rectangle. TextBox wraps the system's read-only edit control and keeps
 * its own copy of the text with the caller's line ends.
 */
#include "uikit/control.h"

#include <algorithm>
#include <string>

#include "uikit/dialog.h"
#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace uikit {
namespace {

Control* ControlOf(HWND hwnd) { return reinterpret_cast<Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void Register(const wchar_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.style = style;
  c.lpfnWndProc = proc;
  c.hInstance = ProgramModule();
  c.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  c.lpszClassName = name;
  ::RegisterClassExW(&c);
}

// The edit control wants "\r\n" between lines; a text file may end its lines with "\n" alone.
std::u16string WithSystemLineEnds(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone "\n" gets a "\r" before it, but one already preceded by "\r" does not: "a\nb" becomes
    // "a\r\nb", "a\r\nb" stays as it is, and a leading "\n" becomes "\r\n".
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

void RegisterWindowClasses() {
  // The dialog and button classes take CS_DBLCLKS, so the system sends them WM_LBUTTONDBLCLK; the
  // panel class receives two presses instead.
  Register(kDialogClass, DialogProc, CS_DBLCLKS);
  Register(kPanelClass, PanelProc, 0);
  Register(kButtonClass, ButtonProc, CS_DBLCLKS);
  RegisterScrollBarClass();
}

ControlState& StateOf(const Control& control) { return *control.impl(); }

// The browser control goes first, while the window it lives in is still there.
void ForgetWindow(Control& control) {
  Control::Impl& c = *control.impl();
  c.browser.reset();
  if (c.hwnd) ::SetWindowLongPtrW(c.hwnd, GWLP_USERDATA, 0);  // no message reaches the object any more
  c.hwnd = nullptr;
  c.parent = nullptr;
  c.trackingLeave = false;
}

HWND CreateChildWindow(Control& control, Dialog& parent, const wchar_t* windowClass, DWORD style) {
  Control::Impl& c = *control.impl();
  // A zero-sized rectangle still gets a 1×1 window. The control id is passed in the menu slot,
  // which is where a child window keeps its id, so WM_COMMAND reports it to the dialog.
  c.hwnd = ::CreateWindowExW(0, windowClass, WideChars(c.text), WS_CHILD | WS_CLIPSIBLINGS | style, c.rect.left,
                             c.rect.top, std::max(1, c.rect.Width()), std::max(1, c.rect.Height()),
                             parent.impl()->hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), ProgramModule(),
                             nullptr);
  // The pointer is set only after creation returns, so messages sent during creation find null,
  // and PanelProc passes them to DefWindowProcW.
  if (c.hwnd) ::SetWindowLongPtrW(c.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
  return c.hwnd;
}

void DrawParentUnder(const Control& control, Dc& dc) {
  const Control::Impl& c = *control.impl();
  if (!c.parent) return;
  Dialog::Impl& parent = *c.parent->impl();
  // Pending dialog drawing is rendered first so the copy is current; the source offset is the
  // control's position in the dialog's client coordinates.
  parent.RenderDirty();
  dc.BitBlt(0, 0, c.rect.Width(), c.rect.Height(), parent.backBuffer, c.rect.left, c.rect.top);
}

// A placeholder shows what the dialog draws beneath it.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* control = ControlOf(hwnd);
  // Erasing is reported as done, because the copy below covers the whole window and an erase would
  // only flicker.
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT || !control) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  const Rect r = control->GetWindowRect();
  Bitmap pixels = Bitmap::Create(std::max(1, r.Width()), std::max(1, r.Height()));
  {
    Dc dc(pixels);
    DrawParentUnder(*control, dc);
  }
  PAINTSTRUCT paint;
  HDC screen = ::BeginPaint(hwnd, &paint);
  ::BitBlt(screen, 0, 0, pixels.Width(), pixels.Height(), pixels.impl()->dc, 0, 0, SRCCOPY);
  ::EndPaint(hwnd, &paint);
  return 0;
}

Control::Control() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

Control::~Control() { DestroyWindow(); }

bool Control::IsWindow() const { return impl_->hwnd != nullptr; }

void Control::MoveWindow(const Rect& rect) {
  impl_->rect = rect;
  if (impl_->hwnd)
    ::MoveWindow(impl_->hwnd, rect.left, rect.top, std::max(1, rect.Width()), std::max(1, rect.Height()), TRUE);
  if (impl_->browser) impl_->browser->FitContainer();
}

void Control::ShowWindow(bool show) {
  // SW_SHOWNA shows the window without activating it or taking the focus.
  if (impl_->hwnd) ::ShowWindow(impl_->hwnd, show ? SW_SHOWNA : SW_HIDE);
}

bool Control::IsVisible() const { return impl_->hwnd && ::IsWindowVisible(impl_->hwnd); }

void Control::EnableWindow(bool enable) {
  if (impl_->hwnd) ::EnableWindow(impl_->hwnd, enable);
}

bool Control::IsWindowEnabled() const { return impl_->hwnd && ::IsWindowEnabled(impl_->hwnd); }

void Control::Invalidate() {
  if (impl_->hwnd) ::InvalidateRect(impl_->hwnd, nullptr, FALSE);
}

void Control::SetFocus() {
  if (impl_->hwnd) ::SetFocus(impl_->hwnd);
}

bool Control::HasFocus() const { return impl_->hwnd && ::GetFocus() == impl_->hwnd; }

void Control::DestroyWindow() {
  if (!impl_->hwnd) return;
  Dialog* parent = impl_->parent;
  // The handle is kept here because ForgetWindow clears it. The user data is zeroed and the
  // control leaves its parent's list before the window is destroyed, so the destroy messages reach
  // no object.
  HWND hwnd = impl_->hwnd;
  ForgetWindow(*this);
  if (parent) std::erase(parent->impl()->controls, this);
  ::DestroyWindow(hwnd);
}

bool Control::CreateWindowFor(Dialog& parent) { return CreateChildWindow(*this, parent, kPanelClass, 0) != nullptr; }

// ---- TextBox: the system's read-only multi-line edit control ----

constexpr int kTextTopMargin = 6;

bool TextBox::CreateWindowFor(Dialog& parent) {
  HWND edit = CreateChildWindow(*this, parent, L"EDIT",
                                WS_CLIPCHILDREN | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_LEFT);
  if (!edit) return false;
  ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(Font(u"宋体", 12))), FALSE);
  ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(8, 8));
  AttachScrollBar(edit);
  // The first line starts a little below the box's edge, as the text view does on other systems;
  // the edit control has margins only at the sides, so its text area is moved down instead.
  RECT text{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
  // The text area is moved down 6 pixels; EM_SETRECTNP applies the change without redrawing.
  text.top += kTextTopMargin;
  ::SendMessageW(edit, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&text));
  return true;
}

void TextBox::SetText(const std::u16string& text) {
  if (!impl()->hwnd) return;
  // The text is stored only while a window exists, matching GetText, which returns empty without
  // one.
  impl()->content = text;
  ::SetWindowTextW(impl()->hwnd, WideChars(WithSystemLineEnds(text)));
}

std::u16string TextBox::GetText() const { return impl()->hwnd ? impl()->content : std::u16string(); }

void TextBox::ShowFromStart() {
  HWND edit = impl()->hwnd;
  if (!edit) return;
  ::SendMessageW(edit, EM_SETSEL, 0, 0);
  ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
}

}  // namespace uikit
