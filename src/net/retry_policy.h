// When a failed transfer is tried again. A server that is busy or briefly unreachable is asked
// again after a pause that grows to a cap; an answer that asking again will not change (the file
// is missing or forbidden) is asked again a few times over a short window, in case a mirror is
// being switched, and then given up; a local file that cannot be written is given up at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace net {

// What kind of failure a transfer met; it decides whether asking again can help.
enum class FailureKind {
  kTransient,  // no answer, a stall, a cut body, a server error (5xx) or another passing answer
  kRefused,    // 403, 404, 410, 416 without a range, a file over its size limit
  kLocal,      // the local file (or download.ifo) could not be opened or written
};

struct RetryTiming {
  std::uint32_t backoffFirstMs;   // pause after the first failure, doubling...
  std::uint32_t backoffMaxMs;     // ...up to this
  std::uint32_t refusedWindowMs;  // a refused file is asked again over this long
};

// Counts the failed attempts of one file in a row and says how long to pause before the next.
class RetryCounter {
 public:
  using Clock = std::chrono::steady_clock;
  // A refused file is asked this many more times, spread evenly over the window.
  static constexpr std::uint32_t kRefusedRetries = 3;

  explicit RetryCounter(const RetryTiming& timing) : timing_(timing) {}

  // Records a failed attempt; the pause before the next one, or nullopt when the file is given up.
  std::optional<std::uint32_t> AfterFailure(FailureKind kind, Clock::time_point now = Clock::now());
  // The file made progress or arrived: the next failure counts from the start.
  void Reset();
  // Failed attempts since the last Reset.
  std::uint32_t Attempts() const { return attempts_; }

 private:
  RetryTiming timing_;
  std::uint32_t attempts_ = 0;
  std::optional<Clock::time_point> firstRefused_;
};

}  // namespace net
