// Requests that workers hand to the UI thread and wait for, which a window can refuse once it
// is closing: a worker must never be left waiting for a window that nobody will show again,
// and the window must never wait for a worker that waits for it.
#pragma once

#include <functional>
#include <memory>

namespace uikit {

class UiGate {
 public:
  UiGate();
  ~UiGate();  // closes
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  // Runs `work` on the UI thread and waits until it has run: true. False at once when the gate
  // is closed, or as soon as it closes while the request waits; the work then never starts
  // (whether it starts is decided on the UI thread, where the gate closes). `work` must own
  // what it uses: a request released by Close() does not wait for work already running.
  bool Run(std::function<void()> work);
  // Any thread: every later request is refused and every waiting one released.
  void Close();
  bool IsClosed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace uikit
