// A hook for the user's interrupt (Ctrl-C) and termination requests, so a command-line owner can
// stop its work cleanly instead of dying mid-write. The callback runs on an ordinary thread of
// the watch, never inside a signal handler, so it may take locks and call into the engine.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class InterruptWatch {
 public:
  // Starts watching; onInterrupt runs once, on the first request. A second request ends the
  // process at once (the user insists). nullptr when the hook cannot be installed.
  static std::unique_ptr<InterruptWatch> Start(std::function<void()> onInterrupt);
  // Stops watching and puts the previous handling back.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const;

  struct Impl;

 private:
  explicit InterruptWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
