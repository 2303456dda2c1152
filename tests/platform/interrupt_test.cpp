#include "platform/interrupt.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The callback may take locks and call into the engine, so it must run on the watch's thread,
// never inside the signal handler; and the handling before the watch comes back after it.
#ifdef _WIN32
// A handler the test installs first stands for the handling before the watch: it counts the
// Ctrl-Break events it hears. Events go to every process of the console, so the test takes a
// console of its own when it runs without one.
std::atomic<int> g_previousHandlerHeard{0};

BOOL WINAPI PreviousHandler(DWORD event) {
  if (event != CTRL_BREAK_EVENT) return FALSE;
  g_previousHandlerHeard.fetch_add(1);
  return TRUE;
}

// Waits (with a bound) until the previous handler has heard `count` events in all.
bool PreviousHandlerHeard(int count) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (g_previousHandlerHeard.load() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return g_previousHandlerHeard.load() == count;
}

TEST(InterruptWatchTest, RunsTheCallbackOnItsOwnThreadAndRestoresThePreviousHandling) {
  if (!::GetConsoleWindow()) ::AllocConsole();
  g_previousHandlerHeard = 0;
  ASSERT_TRUE(::SetConsoleCtrlHandler(PreviousHandler, TRUE));
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    ::SetConsoleCtrlHandler(PreviousHandler, FALSE);
    GTEST_SKIP() << "no console event can be sent here (Wine without a terminal gives the test no console)";
  }
  ASSERT_TRUE(PreviousHandlerHeard(1)) << "the handling before the watch";
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> callbackThread = ran.get_future();
  {
    auto watch = platform::InterruptWatch::Start([&] { ran.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(watch);
    EXPECT_FALSE(platform::InterruptWatch::Start([] {})) << "one watch at a time";
    EXPECT_FALSE(watch->Interrupted());
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
    ASSERT_EQ(callbackThread.wait_for(60s), std::future_status::ready);
    EXPECT_NE(callbackThread.get(), std::this_thread::get_id());
    EXPECT_TRUE(watch->Interrupted());
    EXPECT_EQ(g_previousHandlerHeard.load(), 1) << "the watch took the event";
  }
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
  EXPECT_TRUE(PreviousHandlerHeard(2)) << "the handling before the watch is back";
  ::SetConsoleCtrlHandler(PreviousHandler, FALSE);
  EXPECT_TRUE(platform::InterruptWatch::Start([] {})) << "a new watch may start once the old one is gone";
}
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
