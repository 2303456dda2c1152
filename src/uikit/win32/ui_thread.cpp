#include "uikit/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>

#include "uikit/win32/surface_private.h"
#include "uikit/win32/window_private.h"

namespace uikit {
namespace {

std::atomic<bool> g_initialized{false};
std::atomic<DWORD> g_uiThread{0};
// A hidden window of the UI thread: work handed over from other threads arrives as its messages.
HWND g_postWindow = nullptr;
constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kPostClass[] = L"AutopatchPosts";
// Delayed work by timer id (UI thread only).
std::map<UINT_PTR, std::unique_ptr<std::function<void()>>> g_delayed;
UINT_PTR g_nextDelayId = 1;

LRESULT CALLBACK PostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunPosted) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER) {
    ::KillTimer(hwnd, wParam);
    auto it = g_delayed.find(wParam);
    if (it == g_delayed.end()) return 0;
    std::unique_ptr<std::function<void()>> work = std::move(it->second);
    g_delayed.erase(it);
    (*work)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Delay(int delayMs, std::function<void()> work) {
  const UINT_PTR id = g_nextDelayId++;
  g_delayed[id] = std::make_unique<std::function<void()>>(std::move(work));
  ::SetTimer(g_postWindow, id, static_cast<UINT>(std::max(1, delayMs)), nullptr);
}

}  // namespace

// The posting window is an ordinary hidden window, not a message-only one: creating it proves
// that the system can show windows at all (under Wine, that its display can be opened).
bool Initialize() {
  if (g_initialized) return true;
  WNDCLASSEXW posts{};
  posts.cbSize = sizeof(posts);
  posts.lpfnWndProc = PostProc;
  posts.hInstance = ProgramModule();
  posts.lpszClassName = kPostClass;
  ::RegisterClassExW(&posts);
  g_postWindow = ::CreateWindowExW(WS_EX_TOOLWINDOW, kPostClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   ProgramModule(), nullptr);
  if (!g_postWindow) return false;
  RegisterWindowClasses();
  g_uiThread = ::GetCurrentThreadId();
  g_initialized = true;
  return true;
}

bool IsInitialized() { return g_initialized; }
bool IsUiThread() { return g_initialized && ::GetCurrentThreadId() == g_uiThread; }

// Before Initialize there is no UI thread to run the work: it is dropped.
void PostToUi(std::function<void()> work) {
  if (!g_initialized) return;
  auto* posted = new std::function<void()>(std::move(work));
  if (!::PostMessageW(g_postWindow, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

// A timer belongs to the thread of its window: the UI thread sets it.
void PostToUiAfter(int delayMs, std::function<void()> work) {
  if (IsUiThread()) return Delay(delayMs, std::move(work));
  PostToUi([delayMs, work = std::move(work)]() mutable { Delay(delayMs, std::move(work)); });
}

void DispatchOne(const MSG& message) {
  if (TranslateDialogKey(message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void PumpPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchOne(message);
  }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // A short wake-up keeps the deadline honest while no message arrives.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 10)), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    PumpPending();
  }
  return done();
}

}  // namespace uikit
