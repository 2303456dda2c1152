/*
 * Checks that the millisecond clock advances by at least the time slept, and that debug output
 * reaches standard error as UTF-8 only while enabled. On Windows the output test is registered as
 * Linux-only.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "support/linux_only.h"

namespace {

TEST(ClockTest, SleepingAdvancesTheMillisecondClockAtLeastThatFar) {
  const std::uint32_t before = platform::Milliseconds();
  platform::SleepMilliseconds(20);
  // Unsigned difference, so a wrap of the 32-bit counter in between does no harm.
  EXPECT_GE(static_cast<std::uint32_t>(platform::Milliseconds() - before), 20u);
}

#ifdef _WIN32
LINUX_ONLY_TEST(DebugOutputTest, WritesUtf8OnlyWhenEnabled,
                "the line goes to standard error on Linux; on Windows to the debugger, which a test cannot read")
#else
TEST(DebugOutputTest, WritesUtf8OnlyWhenEnabled) {
  testing::internal::CaptureStderr();
  platform::DebugOutput(u"hidden\n");
  platform::EnableDebugOutput(true);
  // UTF-16 text with Chinese characters must come out as the UTF-8 bytes of the same text.
  platform::DebugOutput(u"下载完成: patch1.zip\n");
  platform::EnableDebugOutput(false);
  platform::DebugOutput(u"hidden again\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "下载完成: patch1.zip\n");
}
#endif

}  // namespace
