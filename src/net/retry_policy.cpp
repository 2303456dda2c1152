/*
 * RetryCounter gives a refused file pauses of a third of its window until the window since its
 * first refusal has passed. Other failures get a doubling, capped pause. HostRetry moves to the
 * next host at once and asks RetryCounter only after every host has failed in a row.
 */
#include "net/retry_policy.h"

#include <algorithm>

namespace net {

std::optional<std::uint32_t> RetryCounter::AfterFailure(FailureKind kind, Clock::time_point now) {
  ++attempts_;
  if (kind == FailureKind::kLocal) return std::nullopt;
  if (kind == FailureKind::kRefused) {
    if (!firstRefused_) firstRefused_ = now;
    const auto refusedFor = std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstRefused_);
    if (refusedFor.count() >= static_cast<long long>(timing_.refusedWindowMs)) return std::nullopt;
    return std::max<std::uint32_t>(timing_.refusedWindowMs / kRefusedRetries, 1);
  }
  // The shift stops at 16 so the doubling cannot overflow. With 1000 ms first, attempts 1, 2 and 3
  // pause 1000, 2000 and 4000 ms, up to the cap.
  const std::uint32_t shift = std::min<std::uint32_t>(attempts_ - 1, 16);
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{timing_.backoffFirstMs} << shift, timing_.backoffMaxMs));
}

void RetryCounter::Reset() {
  attempts_ = 0;
  firstRefused_.reset();
}

std::optional<HostRetry::Step> HostRetry::AfterFailure(FailureKind kind, Clock::time_point now) {
  ++attempts_;
  if (kind == FailureKind::kLocal) return std::nullopt;
  host_ = (host_ + 1) % hosts_;
  if (++failedInRound_ < hosts_) return Step{host_, 0};
  failedInRound_ = 0;
  const std::optional<std::uint32_t> pause = rounds_.AfterFailure(kind, now);
  if (!pause) return std::nullopt;
  return Step{host_, *pause};
}

void HostRetry::Reset() {
  rounds_.Reset();
  failedInRound_ = 0;
  attempts_ = 0;
}

}  // namespace net
