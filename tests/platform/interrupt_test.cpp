#include "platform/interrupt.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <future>
#include <thread>

#include "support/linux_only.h"

namespace {

using namespace std::chrono_literals;

// The callback may take locks and call into the engine, so it must run on the watch's thread,
// never inside the signal handler; and the handling before the watch comes back after it.
#ifdef _WIN32
LINUX_ONLY_TEST(InterruptWatchTest, RunsTheCallbackOnItsOwnThreadAndRestoresThePreviousHandling,
                "raises SIGINT in the test process; a console control event needs a console, which the tests run without")
#else
TEST(InterruptWatchTest, RunsTheCallbackOnItsOwnThreadAndRestoresThePreviousHandling) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> callbackThread = ran.get_future();
  {
    auto watch = platform::InterruptWatch::Start([&] { ran.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(watch);
    EXPECT_FALSE(platform::InterruptWatch::Start([] {})) << "one watch at a time";
    EXPECT_FALSE(watch->Interrupted());
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(callbackThread.wait_for(60s), std::future_status::ready);
    EXPECT_NE(callbackThread.get(), std::this_thread::get_id());
    EXPECT_TRUE(watch->Interrupted());
  }
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_TRUE(platform::InterruptWatch::Start([] {})) << "a new watch may start once the old one is gone";
}
#endif

}  // namespace
