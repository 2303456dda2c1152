// The hand-overs to the UI thread that every window system does the same way, on top of its own
// PostToUi and PumpUntil.
#include <atomic>
#include <future>
#include <thread>

#include "uikit/ui_thread.h"

namespace uikit {

void RunOnUi(const std::function<void()>& work) {
  if (IsUiThread()) {
    work();
    return;
  }
  std::promise<void> done;
  PostToUi([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void RunAside(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  if (IsUiThread()) {
    while (!PumpUntil([&] { return done.load(); }, 1000)) {
    }
  }
  worker.join();
}

}  // namespace uikit
