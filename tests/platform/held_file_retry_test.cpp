#include "platform/held_file_retry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

using Clock = HeldFileRetry::Clock;

struct Attempt {
  int atMs;  // since the first attempt
  std::optional<std::uint32_t> pause;
};

// The pause after each attempt that found the file held, or the end (nullopt).
TEST(HeldFileRetry, PausesGrowToTheCapAndEndAfterTheWindow) {
  struct Case {
    const char* name;
    HeldFileTiming timing;
    std::vector<Attempt> attempts;
  };
  const Case cases[] = {
      {"quick attempts",
       {},
       {{0, 50}, {50, 100}, {150, 200}, {350, 400}, {750, 800}, {1550, 1000}, {2550, 1000}, {8550, 1000}}},
      {"the last pause ends on the tenth second", {}, {{0, 50}, {9550, 100}, {9990, 10}, {10000, std::nullopt}}},
      {"slow attempts (each takes three seconds)", {}, {{0, 50}, {3050, 100}, {6150, 200}, {9350, 400}, {12750, std::nullopt}}},
      {"a window of its own", {10, 40, 100}, {{0, 10}, {10, 20}, {30, 40}, {70, 30}, {100, std::nullopt}}},
  };
  for (const Case& c : cases) {
    const Clock::time_point start = Clock::now();
    HeldFileRetry retry(c.timing, start);
    for (const Attempt& a : c.attempts) {
      EXPECT_EQ(retry.AfterHeld(start + std::chrono::milliseconds(a.atMs)), a.pause) << c.name << ", at " << a.atMs;
    }
  }
}

// Attempts that take no time at all: the pauses add up to the window, and then it ends.
TEST(HeldFileRetry, QuickAttemptsSpanTheWholeWindow) {
  const Clock::time_point start = Clock::now();
  HeldFileRetry retry(HeldFileTiming{}, start);
  Clock::time_point now = start;
  int attempts = 1;
  while (const auto pause = retry.AfterHeld(now)) {
    now += std::chrono::milliseconds(*pause);
    ++attempts;
  }
  EXPECT_EQ(now - start, std::chrono::milliseconds(10000));
  EXPECT_EQ(attempts, 15);  // after pauses of 50 100 200 400 800, 1000 eight times and the last 450
}

}  // namespace
}  // namespace platform
