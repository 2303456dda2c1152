// A cap on what a download takes per second across all its connections. A bucket fills at the
// rate and holds at most a tenth of a second's worth; bytes are taken while it holds any, so it
// may be overdrawn by the piece that was taken last, and the next piece waits until that is paid
// back. Over any stretch of time what was taken stays within the rate times that time, plus the
// bucket and one piece. The clock is a parameter; nothing else is touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace net {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // 0 bytes a second: no cap.
  RateLimit(std::uint64_t bytesPerSecond, Clock::time_point now);

  bool Capped() const { return rate_ > 0; }
  // Whether bytes may be taken now.
  bool Open(Clock::time_point now);
  void Take(std::uint64_t bytes, Clock::time_point now);
  // How long until bytes may be taken again (0 when they may now).
  std::uint32_t WaitMs(Clock::time_point now);

 private:
  void Fill(Clock::time_point now);

  double rate_;      // bytes a second
  double balance_ = 0;
  double capacity_;  // what an idle bucket holds
  Clock::time_point filled_;
};

// A rate as curl writes it: bytes a second, or with K, M or G (1024-based, either case) after
// the number, which may have a fraction ("500K", "2M", "1.5m"). nullopt when it is no rate.
std::optional<std::uint64_t> ParseRate(std::string_view text);

}  // namespace net
