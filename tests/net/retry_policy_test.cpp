/*
 * Checks the two retry rules the schedule builds on by feeding failures at set times and comparing
 * each answer with a table. RetryCounter turns one file's run of failures into a pause or an end.
 * Transient failures double the pause from the first value up to the cap, refusals pause 10000 ms
 * in these cases until their window runs out, and local failures end at once. HostRetry keeps the
 * same count but moves a host index on at every failure, so a pause comes only when a round over
 * every host is complete. Reset clears the count; in HostRetry it keeps the current host.
 */
#include "net/retry_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace net {
namespace {

using Clock = RetryCounter::Clock;
// The tables read these as a first pause of 1000 ms, a cap of 30000 ms and a refusal window of
// 30000 ms.
constexpr RetryTiming kTiming{1000, 30000, 30000};

struct Attempt {
  FailureKind kind;
  int atMs;  // since the first failure
  std::optional<std::uint32_t> pause;
};

// The pause after each failed attempt in a row, or the end (nullopt) when the file is given up.
TEST(RetryCounter, PausesGrowToTheCapAndRefusalsEndAfterTheirWindow) {
  struct Case {
    const char* name;
    std::vector<Attempt> attempts;
  };
  // Busy server: pauses go 1000, 2000, 4000, 8000, 16000, and the next doubling, 32000, is cut to
  // the cap of 30000. Missing file: refusals at 0, 10000 and 20000 each pause; at 30000 the window
  // counted from the first refusal at 0 is used up, so nullopt. Third case: the transient failure
  // at 40000 is the second in the row, so it pauses 2000. The refusal at 42000 ends the file
  // because its window still runs from the refusal at 0.
  const Case cases[] = {
      {"a busy server",
       {{FailureKind::kTransient, 0, 1000},
        {FailureKind::kTransient, 1000, 2000},
        {FailureKind::kTransient, 3000, 4000},
        {FailureKind::kTransient, 7000, 8000},
        {FailureKind::kTransient, 15000, 16000},
        {FailureKind::kTransient, 31000, 30000},
        {FailureKind::kTransient, 61000, 30000}}},
      {"a missing file: three more tries over the window",
       {{FailureKind::kRefused, 0, 10000},
        {FailureKind::kRefused, 10000, 10000},
        {FailureKind::kRefused, 20000, 10000},
        {FailureKind::kRefused, 30000, std::nullopt}}},
      {"a refusal's window runs on through passing failures",
       {{FailureKind::kRefused, 0, 10000}, {FailureKind::kTransient, 40000, 2000},
        {FailureKind::kRefused, 42000, std::nullopt}}},
      {"an unwritable file: at once", {{FailureKind::kLocal, 0, std::nullopt}}},
  };
  // Each case gets a fresh counter, so no count or window carries over between cases.
  for (const Case& c : cases) {
    RetryCounter counter(kTiming);
    const Clock::time_point start = Clock::now();
    std::uint32_t attempt = 0;
    for (const Attempt& a : c.attempts) {
      EXPECT_EQ(counter.AfterFailure(a.kind, start + std::chrono::milliseconds(a.atMs)), a.pause)
          << c.name << ", attempt " << attempt + 1;
      // Attempts grows by one on every call, including the call that gives the file up.
      EXPECT_EQ(counter.Attempts(), ++attempt) << c.name;
    }
  }
}

TEST(RetryCounter, ResetStartsTheCountingAfresh) {
  RetryCounter counter(kTiming);
  const Clock::time_point start = Clock::now();
  counter.AfterFailure(FailureKind::kTransient, start);
  counter.AfterFailure(FailureKind::kRefused, start);
  counter.Reset();
  EXPECT_EQ(counter.Attempts(), 0u);
  // After Reset the first transient failure gets the first pause again, not the third.
  EXPECT_EQ(counter.AfterFailure(FailureKind::kTransient, start), 1000u);
  // The refusal before the reset no longer counts: a new window begins.
  EXPECT_EQ(counter.AfterFailure(FailureKind::kRefused, start + std::chrono::seconds(60)), 10000u);
}

// The host and pause of each next try after each failure in a row, or the end (nullopt).
TEST(HostRetry, AFailureMovesToTheNextHostAndOnlyAFullRoundPauses) {
  using Step = HostRetry::Step;
  struct Try {
    FailureKind kind;
    int atMs;
    std::optional<Step> next;
  };
  struct Case {
    const char* name;
    std::size_t hosts;
    std::vector<Try> tries;
  };
  // Two hosts: the failures at 0 and 1010 only move the file to host 1 with no pause. Those at 10
  // and 1020 finish a round and pause 1000, then 2000, so the pause grows per round, not per try.
  // In the refusal case the window is used up by 30000, yet the first try at 30000 still moves to
  // host 1. The end comes only at the following failure, when that round is complete.
  const Case cases[] = {
      {"one host: RetryCounter's pauses",
       1,
       {{FailureKind::kTransient, 0, Step{0, 1000}}, {FailureKind::kTransient, 1000, Step{0, 2000}},
        {FailureKind::kTransient, 3000, Step{0, 4000}}}},
      {"two hosts: the second at once, then the round's pause",
       2,
       {{FailureKind::kTransient, 0, Step{1, 0}},
        {FailureKind::kTransient, 10, Step{0, 1000}},
        {FailureKind::kTransient, 1010, Step{1, 0}},
        {FailureKind::kTransient, 1020, Step{0, 2000}}}},
      {"three hosts in turn", 3,
       {{FailureKind::kTransient, 0, Step{1, 0}}, {FailureKind::kTransient, 0, Step{2, 0}},
        {FailureKind::kTransient, 0, Step{0, 1000}}}},
      {"a host that refuses hands the file on; refused everywhere for the window, it is given up",
       2,
       {{FailureKind::kRefused, 0, Step{1, 0}},
        {FailureKind::kRefused, 0, Step{0, 10000}},
        {FailureKind::kRefused, 10000, Step{1, 0}},
        {FailureKind::kRefused, 10000, Step{0, 10000}},
        {FailureKind::kRefused, 20000, Step{1, 0}},
        {FailureKind::kRefused, 20000, Step{0, 10000}},
        {FailureKind::kRefused, 30000, Step{1, 0}},
        {FailureKind::kRefused, 30000, std::nullopt}}},
      {"an unwritable file: at once, whatever the hosts", 3, {{FailureKind::kLocal, 0, std::nullopt}}},
  };
  // A fresh HostRetry per case starts on host 0 with no attempts.
  for (const Case& c : cases) {
    HostRetry retry(kTiming, c.hosts);
    const Clock::time_point start = Clock::now();
    std::uint32_t attempt = 0;
    for (const Try& t : c.tries) {
      EXPECT_EQ(retry.AfterFailure(t.kind, start + std::chrono::milliseconds(t.atMs)), t.next)
          << c.name << ", try " << attempt + 1;
      EXPECT_EQ(retry.Attempts(), ++attempt) << c.name;
      // The host is compared only when a step is expected; once the file is given up there is no
      // next host to check.
      if (t.next) {
        EXPECT_EQ(retry.Host(), t.next->host) << c.name;
      }
    }
  }
}

// Progress counts afresh, but the file stays where it is: the next failure moves it on at once.
TEST(HostRetry, ResetKeepsTheHost) {
  HostRetry retry(kTiming, 2);
  const Clock::time_point start = Clock::now();
  retry.AfterFailure(FailureKind::kTransient, start);
  ASSERT_EQ(retry.Host(), 1u);
  retry.Reset();
  EXPECT_EQ(retry.Attempts(), 0u);
  EXPECT_EQ(retry.Host(), 1u);
  // The round is counted from where counting restarted, host 1 here. Moving on to host 0 does not
  // complete a round, so it has no pause.
  EXPECT_EQ(retry.AfterFailure(FailureKind::kTransient, start), (HostRetry::Step{0, 0}));
  // Returning to host 1 completes the two-host round begun after Reset, so the first pause of 1000
  // ms applies.
  EXPECT_EQ(retry.AfterFailure(FailureKind::kTransient, start), (HostRetry::Step{1, 1000}));
}

}  // namespace
}  // namespace net
