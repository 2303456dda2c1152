/*
 * Holds the bucket of RateLimit and reads curl-style rate texts. Open, Take and WaitMs each first
 * refill the balance for the time since the last fill, capped at a tenth of a second's worth. An
 * uncapped limit skips all of this.
 */
#include "net/rate_limit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace net {
namespace {

constexpr double kBucketSeconds = 0.1;

}  // namespace

RateLimit::RateLimit(std::uint64_t bytesPerSecond, Clock::time_point now)
    : rate_(static_cast<double>(bytesPerSecond)), capacity_(std::max(1.0, rate_ * kBucketSeconds)), filled_(now) {}

void RateLimit::Fill(Clock::time_point now) {
  if (now <= filled_) return;
  const double seconds = std::chrono::duration<double>(now - filled_).count();
  balance_ = std::min(capacity_, balance_ + seconds * rate_);
  filled_ = now;
}

bool RateLimit::Open(Clock::time_point now) {
  if (!Capped()) return true;
  Fill(now);
  return balance_ > 0;
}

void RateLimit::Take(std::uint64_t bytes, Clock::time_point now) {
  if (!Capped()) return;
  Fill(now);
  balance_ -= static_cast<double>(bytes);
}

std::uint32_t RateLimit::WaitMs(Clock::time_point now) {
  // The balance is 0 or below here. At -500 and 1000 bytes a second the wait is ceil(500 + 1e-9) =
  // 501 ms, because Open needs a balance strictly above 0.
  if (Open(now)) return 0;
  // At least a millisecond: the balance is above 0 only once that much has filled.
  return static_cast<std::uint32_t>(std::max(1.0, std::ceil(-balance_ * 1000.0 / rate_ + 1e-9)));
}

std::optional<std::uint64_t> ParseRate(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || !(number >= 0) || end == text.data()) return std::nullopt;
  const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
  double scale = 1;
  if (unit.size() > 1) return std::nullopt;
  if (unit.size() == 1) {
    switch (std::tolower(static_cast<unsigned char>(unit[0]))) {
      case 'k': scale = 1024.0; break;
      case 'm': scale = 1024.0 * 1024; break;
      case 'g': scale = 1024.0 * 1024 * 1024; break;
      default: return std::nullopt;
    }
  }
  // Fractions of a byte are dropped, so "1.5m" is 1572864 bytes. Anything above 1e18 is refused.
  const double bytes = std::floor(number * scale);
  if (bytes > 1e18) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace net
