// A manual-reset event: set after every chunk, reset after the chunk's record is written. A
// waiter wakes on every set, even one that is reset again before the waiter runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace net {

class ProgressEvent {
 public:
  void Set() {
    {
      std::lock_guard guard(lock_);
      set_ = true;
      ++generation_;
    }
    changed_.notify_all();
  }

  void Reset() {
    std::lock_guard guard(lock_);
    set_ = false;
  }

  // True when the event is set, or is set within timeoutMs.
  bool Wait(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    const std::uint64_t start = generation_;
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return set_ || generation_ != start; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace net
