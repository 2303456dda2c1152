/*
 * Runs one RunStoreTask at a time on a worker thread and shares its outcome under a lock. Start
 * joins any earlier thread, clears the outcome and starts the next task. The worker stores the
 * outcome, calls OnEnded, then clears running and wakes waiters.
 */
#include "engine/store_session.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/store_run.h"
#include "platform/thread.h"

namespace engine {

struct StoreSession::Impl {
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  mutable std::condition_variable ended;
  bool running = false;
  StoreOutcome outcome;

  void Run(const StoreRequest& request, IStoreListener* listener) {
    StoreOutcome done = RunStoreTask(request, listener, stop);
    const StoreResult result = done.result;
    {
      std::lock_guard guard(lock);
      outcome = std::move(done);
    }
    // Called outside the lock and after the outcome is stored, so the listener may read Result or
    // Report. HasEnded is still false at this point.
    if (listener) listener->OnEnded(result);
    std::lock_guard guard(lock);
    running = false;
    ended.notify_all();
  }
};

StoreSession::StoreSession() : impl_(std::make_unique<Impl>()) {}

StoreSession::~StoreSession() {
  Stop();
  Join();
}

void StoreSession::Start(const StoreRequest& request, IStoreListener* listener) {
  // Assigning a new thread over one that is still joinable would terminate the program.
  Join();
  {
    std::lock_guard guard(impl_->lock);
    impl_->outcome = {};
    impl_->running = true;
  }
  // Reset only after the join, so a Stop aimed at the old task cannot end the new one.
  impl_->stop = false;
  impl_->thread = platform::StartThread([impl = impl_.get(), request, listener] { impl->Run(request, listener); });
}

bool StoreSession::HasEnded() const {
  std::lock_guard guard(impl_->lock);
  return !impl_->running;
}

bool StoreSession::WaitForEnd(std::uint32_t timeoutMs) const {
  std::unique_lock guard(impl_->lock);
  return impl_->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !impl_->running; });
}

void StoreSession::Stop() { impl_->stop = true; }

void StoreSession::Join() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

StoreResult StoreSession::Result() const {
  std::lock_guard guard(impl_->lock);
  return impl_->outcome.result;
}

StoreReport StoreSession::Report() const {
  std::lock_guard guard(impl_->lock);
  return impl_->outcome.report;
}

std::optional<platform::Failure> StoreSession::FirstFailure() const {
  std::lock_guard guard(impl_->lock);
  return impl_->outcome.failure;
}

}  // namespace engine
