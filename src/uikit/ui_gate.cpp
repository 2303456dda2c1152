/*
 * Run posts the work and blocks on a condition variable until the UI side marks it ran or Close
 * sets closed. Each posted lambda shares State by pointer, so a lambda that runs after the gate is
 * gone still sees closed and skips the work.
 */
#include "uikit/ui_gate.h"

#include <condition_variable>
#include <mutex>

#include "uikit/ui_thread.h"

namespace uikit {

struct UiGate::State {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;

  bool IsClosed() {
    std::lock_guard hold(lock);
    return closed;
  }
};

namespace {

struct Request {
  std::function<void()> work;
  bool ran = false;  // guarded by the gate's lock
};

}  // namespace

UiGate::UiGate() : state_(std::make_shared<State>()) {}

UiGate::~UiGate() { Close(); }

bool UiGate::Run(std::function<void()> work) {
  if (state_->IsClosed()) return false;
  // On the UI thread the work runs directly; waiting there for a posted lambda would never end.
  if (IsUiThread()) {
    work();
    return true;
  }
  auto request = std::make_shared<Request>(Request{std::move(work)});
  PostToUi([state = state_, request] {
    if (state->IsClosed()) return;  // released already; the work never starts
    request->work();
    {
      std::lock_guard hold(state->lock);
      request->ran = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock hold(state_->lock);
  // Waking on closed releases the worker even when its request never gets to run; `ran` then stays
  // false and Run returns false.
  state_->changed.wait(hold, [&] { return request->ran || state_->closed; });
  return request->ran;
}

void UiGate::Close() {
  {
    std::lock_guard hold(state_->lock);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

bool UiGate::IsClosed() const { return state_->IsClosed(); }

}  // namespace uikit
