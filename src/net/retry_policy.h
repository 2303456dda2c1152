// When a failed transfer is tried again. A server that is busy or briefly unreachable is asked
// again after a pause that grows to a cap; an answer that asking again will not change (the file
// is missing or forbidden) is asked again a few times over a short window, in case a mirror is
// being switched, and then given up; a local file that cannot be written is given up at once.
#pragma once

#include <chrono>
#include <cstddef>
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

// The same rule for a file that more than one host serves: a failure moves the file to the next
// host at once, and only when every host has failed it in a row does the pause of RetryCounter
// come before the next round (and a refusal count towards its window). With one host it is
// RetryCounter itself.
class HostRetry {
 public:
  using Clock = RetryCounter::Clock;
  struct Step {
    std::size_t host;      // where the next try goes
    std::uint32_t pauseMs;  // before it
    friend bool operator==(const Step&, const Step&) = default;
  };

  HostRetry(const RetryTiming& timing, std::size_t hosts) : rounds_(timing), hosts_(hosts > 0 ? hosts : 1) {}

  // Records a failed try at Host(); the next one, or nullopt when the file is given up.
  std::optional<Step> AfterFailure(FailureKind kind, Clock::time_point now = Clock::now());
  // The file made progress or arrived: the next failure counts from the start, at the same host.
  void Reset();
  std::size_t Host() const { return host_; }
  // Failed tries in a row since the last Reset, at every host.
  std::uint32_t Attempts() const { return attempts_; }

 private:
  RetryCounter rounds_;
  std::size_t hosts_;
  std::size_t host_ = 0;
  std::size_t failedInRound_ = 0;
  std::uint32_t attempts_ = 0;
};

}  // namespace net
