// The worker's schedule: which file starts next, how many at once, and when a failed one comes
// back. Each case is a list of events with what the schedule must say after each.
#include "net/fetch_schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace net {
namespace {

using Clock = FetchSchedule::Clock;
using State = FetchSchedule::State;
constexpr RetryTiming kTiming{1000, 30000, 30000};

struct Event {
  enum Kind { kStartNext, kArrive, kFail, kLook } kind;
  std::size_t file = 0;  // kArrive, kFail
  int atMs = 0;
  FailureKind failure = FailureKind::kTransient;
  bool brought = false;  // kFail: the try wrote bytes
  bool optional = false;
  // What the schedule says afterwards: the next file to start at atMs (nullopt: none), and for
  // kFail whether the file is tried again.
  std::optional<std::size_t> next;
  bool again = true;
};

struct Case {
  const char* name;
  std::size_t files;
  std::size_t parallel;
  std::size_t hosts;
  std::vector<Event> events;
};

TEST(FetchSchedule, StartsInListOrderUpToTheLimitAndPutsFailedFilesFirstAfterTheirPause) {
  using K = Event::Kind;
  const Case cases[] = {
      {"two at once, in list order",
       4, 2, 1,
       {{K::kStartNext, 0, 0, {}, false, false, 1},
        {K::kStartNext, 1, 0, {}, false, false, std::nullopt},
        {K::kArrive, 1, 0, {}, false, false, 2},
        {K::kStartNext, 2, 0, {}, false, false, std::nullopt}}},
      {"a failed file waits its pause, then goes before later files",
       3, 1, 1,
       {{K::kStartNext, 0, 0, {}, false, false, std::nullopt},
        {K::kFail, 0, 0, FailureKind::kTransient, false, false, 1},
        {K::kStartNext, 1, 0, {}, false, false, std::nullopt},
        {K::kArrive, 1, 500, {}, false, false, 2},
        {K::kLook, 0, 1000, {}, false, false, 0}}},
      {"with a second host the failed file comes back at once",
       2, 2, 2,
       {{K::kStartNext, 0, 0, {}, false, false, 1},
        {K::kStartNext, 1, 0, {}, false, false, std::nullopt},
        {K::kFail, 0, 0, FailureKind::kTransient, false, false, 0}}},
      {"an optional file refused is given up at once; a needed one is asked again",
       2, 2, 1,
       {{K::kStartNext, 0, 0, {}, false, false, 1},
        {K::kStartNext, 1, 0, {}, false, false, std::nullopt},
        {K::kFail, 1, 0, FailureKind::kRefused, false, true, std::nullopt, false},
        {K::kFail, 0, 0, FailureKind::kRefused, false, false, std::nullopt, true}}},
      {"an unwritable file is given up",
       1, 1, 2, {{K::kStartNext, 0, 0, {}, false, false, std::nullopt}, {K::kFail, 0, 0, FailureKind::kLocal, false, false, std::nullopt, false}}},
  };
  for (const Case& c : cases) {
    FetchSchedule schedule(c.files, c.parallel, c.hosts, kTiming);
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      const Event& e = c.events[i];
      const Clock::time_point now = start + std::chrono::milliseconds(e.atMs);
      if (e.kind == K::kStartNext) {
        const std::optional<std::size_t> next = schedule.Next(now);
        ASSERT_EQ(next, e.file) << c.name << ", event " << i;
        schedule.Started(*next);
      } else if (e.kind == K::kArrive) {
        schedule.Arrived(e.file);
      } else if (e.kind == K::kFail) {
        EXPECT_EQ(schedule.Failed(e.file, e.failure, e.brought, e.optional, now), e.again) << c.name << ", event " << i;
      }  // kLook only asks
      EXPECT_EQ(schedule.Next(now), e.next) << c.name << ", after event " << i;
    }
  }
}

// A failed file is asked at the host HostRetry names and waits its pause; bytes brought by the
// failed try start its counting afresh.
TEST(FetchSchedule, AFailedFileKeepsItsHostTurnAndPause) {
  FetchSchedule schedule(1, 1, 2, kTiming);
  const Clock::time_point start = Clock::now();
  schedule.Started(0);
  ASSERT_TRUE(schedule.Failed(0, FailureKind::kTransient, false, false, start));
  EXPECT_EQ(schedule.HostOf(0), 1u);
  EXPECT_EQ(schedule.NextStartInMs(start), 0u);
  schedule.Started(0);
  ASSERT_TRUE(schedule.Failed(0, FailureKind::kTransient, false, false, start));
  EXPECT_EQ(schedule.HostOf(0), 0u);
  EXPECT_EQ(schedule.AttemptsOf(0), 2u);
  EXPECT_EQ(schedule.NextStartInMs(start), 1000u);
  EXPECT_EQ(schedule.Next(start + std::chrono::milliseconds(999)), std::nullopt);
  schedule.Started(0);
  ASSERT_TRUE(schedule.Failed(0, FailureKind::kTransient, true, false, start));  // brought bytes
  EXPECT_EQ(schedule.AttemptsOf(0), 1u);
  EXPECT_EQ(schedule.HostOf(0), 1u);
  EXPECT_EQ(schedule.NextStartInMs(start), 0u);
}

TEST(FetchSchedule, SettledOnceEveryFileArrivedOrWasGivenUp) {
  FetchSchedule schedule(3, 3, 1, kTiming);
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < 3; ++i) schedule.Started(*schedule.Next(now));
  schedule.Arrived(0);
  schedule.Failed(1, FailureKind::kRefused, false, true, now);
  EXPECT_FALSE(schedule.Settled());
  EXPECT_EQ(schedule.StateOf(1), State::kGivenUp);
  EXPECT_EQ(schedule.NextStartInMs(now), std::nullopt);  // nothing waits
  schedule.Arrived(2);
  EXPECT_TRUE(schedule.Settled());
}

}  // namespace
}  // namespace net
