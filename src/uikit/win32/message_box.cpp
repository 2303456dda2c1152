/*
 * Shows a system message box on the UI thread, puts its own texts on the buttons through a CBT
 * hook on that thread, and turns any answer that is not one of the box's buttons into the answer
 * that closing it gives. A box opened while another is showing nests: the outer box and hook are
 * saved around the call and put back afterwards, so OpenMessageBox always reports the innermost.
 */
#include "uikit/message_box.h"

#include <string>
#include <utility>

#include "uikit/dialog.h"
#include "uikit/geometry.h"
#include "uikit/ui_thread.h"
#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace uikit {
namespace {

HWND g_openBox = nullptr;
HHOOK g_hook = nullptr;

// The buttons carry the Chinese texts whatever the system's language: the box is caught as it
// is activated, before it is first drawn.
LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    // Only the first window of the system dialog class activated during this call is taken; later
    // activations leave g_openBox as it is.
    if (!g_openBox && ::GetClassNameW(box, name, 16) && std::wstring_view(name) == L"#32770") {
      g_openBox = box;
      ::SetDlgItemTextW(box, IDOK, L"确定");
      ::SetDlgItemTextW(box, IDCANCEL, L"取消");
      ::SetDlgItemTextW(box, IDYES, L"是");
      ::SetDlgItemTextW(box, IDNO, L"否");
    }
  }
  return ::CallNextHookEx(g_hook, code, wParam, lParam);
}

UINT Buttons(MessageBoxType type) {
  switch (type) {
    case MessageBoxType::kOk: return MB_OK;
    case MessageBoxType::kOkCancel: return MB_OKCANCEL;
    case MessageBoxType::kYesNo: return MB_YESNO;
  }
  return MB_OK;
}

bool IsButtonOf(MessageBoxType type, int answer) {
  switch (type) {
    case MessageBoxType::kOk: return answer == kIdOk;
    case MessageBoxType::kOkCancel: return answer == kIdOk || answer == kIdCancel;
    case MessageBoxType::kYesNo: return answer == kIdYes || answer == kIdNo;
  }
  return false;
}

// What closing the box without a button answers; a yes/no box cannot be closed otherwise.
int ClosedAnswer(MessageBoxType type) {
  switch (type) {
    case MessageBoxType::kOk: return kIdOk;
    case MessageBoxType::kOkCancel: return kIdCancel;
    case MessageBoxType::kYesNo: return kIdNo;
  }
  return kIdOk;
}

int ShowOnUiThread(Dialog* owner, std::u16string_view text, std::u16string_view caption, MessageBoxType type) {
  HWND parent = owner ? owner->impl()->hwnd : nullptr;
  const std::u16string body(text), title(caption);
  // Cleared so the hook of this call catches its own box rather than keeping the outer one.
  HWND outerBox = std::exchange(g_openBox, nullptr);
  HHOOK outerHook = std::exchange(g_hook, ::SetWindowsHookExW(WH_CBT, CatchBox, nullptr, ::GetCurrentThreadId()));
  const int answer = ::MessageBoxW(parent, WideChars(body), WideChars(title),
                                   Buttons(type) | (parent ? MB_APPLMODAL : MB_TASKMODAL) | MB_SETFOREGROUND);
  ::UnhookWindowsHookEx(g_hook);
  g_hook = outerHook;
  g_openBox = outerBox;
  // A kYesNo box whose call fails returns 0, which is not one of its buttons, so the answer
  // becomes kIdNo.
  return IsButtonOf(type, answer) ? answer : ClosedAnswer(type);
}

}  // namespace

int ShowMessageBox(Dialog* owner, std::u16string_view text, std::u16string_view caption, MessageBoxType type) {
  int answer = kIdCancel;
  RunOnUi([&] { answer = ShowOnUiThread(owner, text, caption, type); });
  return answer;
}

HWND OpenMessageBox() { return g_openBox; }

}  // namespace uikit
