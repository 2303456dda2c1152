// Which of the download worker's files starts next, and when a failed one may be tried again.
// Files start in list order, at most `parallel` at once. A failed try is tried again after its
// pause, at the host HostRetry names (a try that brought bytes first counts the file's failures
// afresh), and a file waiting to be tried again goes before every later file; a file refused for
// the whole window, or whose local file cannot be written, is given up, and an optional file at
// the first refusal (the caller has another way to it). The clock is a parameter; nothing else is
// touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/retry_policy.h"

namespace net {

class FetchSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State { kWaiting, kRunning, kArrived, kGivenUp };

  FetchSchedule(std::size_t files, std::size_t parallel, std::size_t hosts, const RetryTiming& timing);

  // The file to start now: the first of the list that waits and whose pause has passed, while
  // fewer than `parallel` run; nullopt otherwise.
  std::optional<std::size_t> Next(Clock::time_point now) const;
  void Started(std::size_t file);
  void Arrived(std::size_t file);
  // A try of a running file failed; false when the file is given up.
  bool Failed(std::size_t file, FailureKind kind, bool broughtBytes, bool optional, Clock::time_point now);

  State StateOf(std::size_t file) const { return files_[file].state; }
  std::size_t HostOf(std::size_t file) const { return files_[file].retry.Host(); }
  // Failed tries of the file in a row (0 once it arrives or brings bytes).
  std::uint32_t AttemptsOf(std::size_t file) const { return files_[file].retry.Attempts(); }
  // How long until a waiting file's pause ends (0 when one may start now); nullopt when no file
  // waits or as many run as may.
  std::optional<std::uint32_t> NextStartInMs(Clock::time_point now) const;
  // Every file has arrived or was given up.
  bool Settled() const { return settled_ == files_.size(); }

 private:
  struct File {
    State state = State::kWaiting;
    HostRetry retry;
    Clock::time_point notBefore{};
  };

  std::vector<File> files_;
  std::size_t parallel_;
  std::size_t running_ = 0;
  std::size_t settled_ = 0;
};

}  // namespace net
