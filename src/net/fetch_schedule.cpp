/*
 * Keeps the worker's per-file states in list order, with two counters: running_ counts tries
 * started and not yet ended, and settled_ counts files that arrived or were given up. Each file's
 * HostRetry decides whether a failed try waits again, for how long and at which host. Started must
 * come before the Arrived or Failed of the same try, since both decrement running_.
 */
#include "net/fetch_schedule.h"

#include <algorithm>

namespace net {

FetchSchedule::FetchSchedule(std::size_t files, std::size_t parallel, std::size_t hosts, const RetryTiming& timing)
    : files_(files, File{State::kWaiting, HostRetry(timing, hosts), {}}), parallel_(std::max<std::size_t>(parallel, 1)) {}

std::optional<std::size_t> FetchSchedule::Next(Clock::time_point now) const {
  if (running_ >= parallel_) return std::nullopt;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // The scan begins at index 0, so an earlier waiting file is taken before any later one.
    if (files_[i].state == State::kWaiting && files_[i].notBefore <= now) return i;
  }
  return std::nullopt;
}

void FetchSchedule::Started(std::size_t file) {
  files_[file].state = State::kRunning;
  ++running_;
}

void FetchSchedule::Arrived(std::size_t file) {
  File& f = files_[file];
  f.state = State::kArrived;
  f.retry.Reset();
  --running_;
  ++settled_;
}

bool FetchSchedule::Failed(std::size_t file, FailureKind kind, bool broughtBytes, bool optional,
                           Clock::time_point now) {
  File& f = files_[file];
  --running_;
  // The reset makes failures count from zero again after a try that moved the file on.
  if (broughtBytes) f.retry.Reset();
  std::optional<HostRetry::Step> next = f.retry.AfterFailure(kind, now);
  // Asking again for an optional file the server refused would only delay the other way to it.
  if (optional && kind == FailureKind::kRefused) next.reset();
  if (!next) {
    f.state = State::kGivenUp;
    ++settled_;
    return false;
  }
  f.state = State::kWaiting;
  f.notBefore = now + std::chrono::milliseconds(next->pauseMs);
  return true;
}

std::optional<std::uint32_t> FetchSchedule::NextStartInMs(Clock::time_point now) const {
  std::optional<std::uint32_t> soonest;
  if (running_ >= parallel_) return soonest;
  for (const File& f : files_) {
    if (f.state != State::kWaiting) continue;
    // Rounding up means 0.4 ms left gives 1, not 0, so no start is scheduled before the pause
    // ends.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(f.notBefore - now).count();
    const std::uint32_t ms = wait > 0 ? static_cast<std::uint32_t>(wait) : 0;
    soonest = soonest ? std::min(*soonest, ms) : ms;
  }
  return soonest;
}

}  // namespace net
