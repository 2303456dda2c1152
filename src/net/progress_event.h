// The transfer's signals to its one watcher: a count that moves after every chunk, after a failed
// try and at the worker's end, and a flag for the end itself. The watcher waits for a count it
// has not seen yet, so a signal given while it was busy elsewhere ends its next wait at once:
// no wait lasts to its timeout for want of a wake-up, whichever thread came first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace net {

class ProgressEvent {
 public:
  // Something changed: a chunk arrived, a try failed. Wakes only a watcher waiting for news: one
  // waiting for the end sleeps on through the chunks (a wake-up per chunk costs a download more
  // CPU than the transfer itself).
  void Set() {
    {
      std::lock_guard guard(lock_);
      ++generation_;
    }
    news_.notify_all();
  }

  // The worker has ended (after it has said so in the transfer context).
  void End() {
    {
      std::lock_guard guard(lock_);
      ended_ = true;
      ++generation_;
    }
    news_.notify_all();
    end_.notify_all();
  }

  // A new worker starts: what the last one signalled is old news.
  void Restart() {
    std::lock_guard guard(lock_);
    ended_ = false;
    seen_ = generation_;
  }

  // True when a signal came since the watcher's last wait, or comes within timeoutMs.
  bool Wait(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    const bool signalled = news_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                             [&] { return generation_ != seen_; });
    seen_ = generation_;
    return signalled;
  }

  // True when the worker has ended, or ends within timeoutMs; other signals do not end it.
  bool WaitForEnd(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    return end_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable news_;  // any signal
  std::condition_variable end_;   // the worker's end only
  std::uint64_t generation_ = 0;
  std::uint64_t seen_ = 0;  // the watcher's
  bool ended_ = false;
};

}  // namespace net
