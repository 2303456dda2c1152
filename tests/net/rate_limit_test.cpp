// The speed cap: what it lets through over time, and the rates it reads.
#include "net/rate_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace net {
namespace {

using Clock = RateLimit::Clock;
using std::chrono::milliseconds;

TEST(ParseRate, ReadsCurlsUnits) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"1000", 1000},         {"500K", 500 * 1024},      {"500k", 500 * 1024}, {"2M", 2 * 1024 * 1024},
      {"1.5m", 1572864},      {"1G", 1073741824ull},     {"0", 0},             {"", std::nullopt},
      {"K", std::nullopt},    {"-5K", std::nullopt},     {"5KB", std::nullopt}, {"5 K", std::nullopt},
      {"5T", std::nullopt},   {"nan", std::nullopt},     {"inf", std::nullopt}, {"1e30", std::nullopt},
  };
  for (const auto& [text, rate] : cases) EXPECT_EQ(ParseRate(text), rate) << '"' << text << '"';
}

// Transfers that take every piece they are let have, in pieces of various sizes, for ten
// seconds: what they took stays within the rate times the time, plus a tenth of a second's
// bucket and one piece, and falls short of it by no more than that.
TEST(RateLimit, HoldsTheRateOverTimeWhateverThePieces) {
  struct Case {
    std::uint64_t rate;
    std::uint64_t piece;
    int stepMs;  // how often the transfers look
  };
  const Case cases[] = {{512 * 1024, 16 * 1024, 1}, {512 * 1024, 100 * 1024, 5}, {4 << 20, 100 * 1024, 2},
                        {1000, 1, 1}};
  for (const Case& c : cases) {
    const Clock::time_point start = Clock::now();
    RateLimit limit(c.rate, start);
    std::uint64_t taken = 0;
    for (int ms = 0; ms <= 10000; ms += c.stepMs) {
      const Clock::time_point now = start + milliseconds(ms);
      while (limit.Open(now)) {
        limit.Take(c.piece, now);
        taken += c.piece;
      }
    }
    const double allowed = static_cast<double>(c.rate) * 10.0;
    const double slack = static_cast<double>(c.rate) * 0.1 + static_cast<double>(c.piece);
    EXPECT_LE(static_cast<double>(taken), allowed + slack) << c.rate << " / " << c.piece;
    EXPECT_GE(static_cast<double>(taken), allowed - slack) << c.rate << " / " << c.piece;
  }
}

TEST(RateLimit, SaysHowLongUntilTheDebtIsPaid) {
  const Clock::time_point start = Clock::now();
  RateLimit limit(1000, start);
  EXPECT_FALSE(limit.Open(start));  // an empty bucket at first
  EXPECT_EQ(limit.WaitMs(start), 1u);
  limit.Take(500, start + milliseconds(1));
  EXPECT_EQ(limit.WaitMs(start + milliseconds(1)), 500u);
  EXPECT_FALSE(limit.Open(start + milliseconds(500)));
  EXPECT_TRUE(limit.Open(start + milliseconds(502)));
  // An idle bucket holds a tenth of a second's bytes, not more.
  limit.Take(1, start + milliseconds(502));
  EXPECT_TRUE(limit.Open(start + milliseconds(60000)));
  limit.Take(101, start + milliseconds(60000));
  EXPECT_FALSE(limit.Open(start + milliseconds(60000)));
}

TEST(RateLimit, NoRateNoCap) {
  const Clock::time_point start = Clock::now();
  RateLimit limit(0, start);
  limit.Take(1ull << 40, start);
  EXPECT_TRUE(limit.Open(start));
  EXPECT_EQ(limit.WaitMs(start), 0u);
}

}  // namespace
}  // namespace net
