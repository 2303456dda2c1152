// Inside the window layer only: the Win32 windows behind Dialog and Control.
#pragma once

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "uikit/control.h"
#include "uikit/dialog.h"
#include "uikit/win32/browser_host.h"
#include "uikit/window_state_private.h"

namespace uikit {

struct Dialog::Impl : DialogState {
  HWND hwnd = nullptr;
  HICON icon = nullptr;
  std::set<int> timers;
  std::vector<HWND> disabledForModal;  // the windows the modal loop took the input from
  bool modal = false;
  bool placed = false;  // moved by the program: not centred when shown
  bool inLoop = false;
  POINT pressedAt{};  // the last left-button press, on the screen
  bool trackingLeave = false;
  int wheelDelta = 0;  // what the wheel turned towards the next notch
};

struct Control::Impl : ControlState {
  HWND hwnd = nullptr;
  std::u16string content;   // the text box's text as it was given
  std::u16string location;  // where the HTML view last navigated
  std::unique_ptr<BrowserHost> browser;  // the HTML view's web browser control, when the system has one
  bool trackingLeave = false;
};

// The window classes of the layer, registered by Initialize.
inline constexpr wchar_t kDialogClass[] = L"AutopatchDialog";
inline constexpr wchar_t kPanelClass[] = L"AutopatchPanel";
inline constexpr wchar_t kButtonClass[] = L"AutopatchButton";
inline constexpr wchar_t kScrollBarClass[] = L"AutopatchScrollBar";
void RegisterWindowClasses();
void RegisterScrollBarClass();
// Gives a multi-line edit control (made with WS_CLIPCHILDREN, without WS_VSCROLL) a scroll bar in
// the skin's colours at its right edge, the text's right margin moved past it. Call once its
// font and margins are set; false when the bar could not be made.
bool AttachScrollBar(HWND edit);
LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A child window of `parent` for `control`, at its rectangle, of the given class and styles.
HWND CreateChildWindow(Control& control, Dialog& parent, const wchar_t* windowClass, DWORD style);
// Copies what the parent shows under the control into `dc` (the control stands over it).
void DrawParentUnder(const Control& control, Dc& dc);
// Enter and Escape for the dialog of `message` (unless a control takes them): true when taken.
bool TranslateDialogKey(const MSG& message);
// Handles one message the way every loop of the layer does.
void DispatchOne(const MSG& message);
// The innermost message box on screen now; null when there is none.
HWND OpenMessageBox();
// The colours of the text box on the dark skin.
inline constexpr COLORREF kTextBoxGround = RGB(0x0e, 0x13, 0x1b);
inline constexpr COLORREF kTextBoxText = RGB(0xe8, 0xdf, 0xcc);

}  // namespace uikit
