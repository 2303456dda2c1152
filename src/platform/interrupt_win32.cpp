// The console's Ctrl-C, Ctrl-Break and close events. The system runs the handler on a thread of
// its own; it only signals an event, and the watch's thread calls the owner.
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/interrupt.h"
#include "platform/thread.h"

namespace platform {
namespace {

std::atomic<HANDLE> g_interruptEvent{nullptr};
std::atomic<int> g_requests{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // A second request: the user does not want to wait for a clean stop (130: as after SIGINT).
  if (g_requests.fetch_add(1) >= 1) ::ExitProcess(130);
  if (HANDLE signal = g_interruptEvent.load()) ::SetEvent(signal);
  return TRUE;
}

}  // namespace

struct InterruptWatch::Impl {
  HANDLE interruptEvent = nullptr;
  HANDLE stopEvent = nullptr;
  std::atomic<bool> interrupted{false};
  std::function<void()> onInterrupt;
  std::thread watcher;

  void Watch() {
    const HANDLE events[] = {stopEvent, interruptEvent};
    for (;;) {
      const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;
      if (!interrupted.exchange(true) && onInterrupt) onInterrupt();
    }
  }
};

std::unique_ptr<InterruptWatch> InterruptWatch::Start(std::function<void()> onInterrupt) {
  if (g_interruptEvent.load()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->interruptEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  impl->stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!impl->interruptEvent || !impl->stopEvent || !::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    if (impl->interruptEvent) ::CloseHandle(impl->interruptEvent);
    if (impl->stopEvent) ::CloseHandle(impl->stopEvent);
    return nullptr;
  }
  impl->onInterrupt = std::move(onInterrupt);
  g_requests = 0;
  g_interruptEvent = impl->interruptEvent;
  impl->watcher = platform::StartThread([raw = impl.get()] { raw->Watch(); });
  return std::unique_ptr<InterruptWatch>(new InterruptWatch(std::move(impl)));
}

InterruptWatch::InterruptWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_interruptEvent = nullptr;
  ::SetEvent(impl_->stopEvent);
  impl_->watcher.join();
  ::CloseHandle(impl_->interruptEvent);
  ::CloseHandle(impl_->stopEvent);
}

bool InterruptWatch::Interrupted() const { return impl_->interrupted.load(); }

}  // namespace platform
