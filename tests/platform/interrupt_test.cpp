#include "platform/interrupt.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#ifdef _WIN32
#include "platform/process.h"
#include "support/sandbox.h"
#endif

namespace {

using namespace std::chrono_literals;

// Starts a watch, interrupts this process, and checks that the callback ran on a thread of the
// watch's own and that only one watch runs at a time.
void ExpectTheWatchHearsAnInterruptOnItsOwnThread(const std::function<bool()>& interrupt) {
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> callbackThread = ran.get_future();
  auto watch = platform::InterruptWatch::Start([&] { ran.set_value(std::this_thread::get_id()); });
  ASSERT_TRUE(watch);
  EXPECT_FALSE(platform::InterruptWatch::Start([] {})) << "one watch at a time";
  EXPECT_FALSE(watch->Interrupted());
  ASSERT_TRUE(interrupt());
  ASSERT_EQ(callbackThread.wait_for(60s), std::future_status::ready);
  EXPECT_NE(callbackThread.get(), std::this_thread::get_id());
  EXPECT_TRUE(watch->Interrupted());
}

// The callback may take locks and call into the engine, so it must run on the watch's thread,
// never inside the signal handler; and the handling before the watch comes back after it.
#ifdef _WIN32
// Console events go to every process of a console, the program that runs the tests included:
// the test runs again in a copy of this program with a console of its own (and no window),
// which the variable below tells to play the events.
constexpr wchar_t kOwnConsole[] = L"AUTOPATCH_INTERRUPT_TEST_OWN_CONSOLE";

// A handler the copy installs first stands for the handling before the watch: it counts the
// Ctrl-Break events it hears.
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

// Runs this test in a copy of the program with a console of its own; its output lands in the file.
int RunInOwnConsole(const platform::Path& output) {
  const std::wstring self = platform::CurrentProgramPath().wstring();
  std::wstring line = L"\"" + self + L"\" --gtest_filter=InterruptWatchTest." +
                      L"RunsTheCallbackOnItsOwnThreadAndRestoresThePreviousHandling";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION child{};
  ::SetEnvironmentVariableW(kOwnConsole, L"1");
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;  // a console of its own, without a window
  const bool started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(kOwnConsole, nullptr);
  ::CloseHandle(file);
  if (!started) return -1;
  ::CloseHandle(child.hThread);
  DWORD code = 0;
  const bool ended =
      ::WaitForSingleObject(child.hProcess, 120000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(child.hProcess, &code);
  if (!ended) ::TerminateProcess(child.hProcess, 1);
  ::CloseHandle(child.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

TEST(InterruptWatchTest, RunsTheCallbackOnItsOwnThreadAndRestoresThePreviousHandling) {
  if (!::GetEnvironmentVariableW(kOwnConsole, nullptr, 0)) {
    const testsupport::TempDir scratch;
    const platform::Path output = scratch.path() / "copy.txt";
    const int code = RunInOwnConsole(output);
    const std::string report = scratch.Read("copy.txt");
    // The copy's report is text ("\r\n"); the line after "Skipped" gives its reason.
    if (const std::size_t skipped = report.find(": Skipped"); code == 0 && skipped != std::string::npos) {
      const std::size_t reason = report.find('\n', skipped) + 1;
      const std::size_t end = report.find_first_of("\r\n", reason);
      GTEST_SKIP() << "the copy with its own console: " << report.substr(reason, end - reason);
    }
    EXPECT_EQ(code, 0) << report;
    EXPECT_NE(report.find("[  PASSED  ] 1 test"), std::string::npos) << report;
    return;
  }
  g_previousHandlerHeard = 0;
  ASSERT_TRUE(::SetConsoleCtrlHandler(PreviousHandler, TRUE));
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    ::SetConsoleCtrlHandler(PreviousHandler, FALSE);
    GTEST_SKIP() << "no console event can be sent here (Wine without a display or terminal makes no console)";
  }
  ASSERT_TRUE(PreviousHandlerHeard(1)) << "the handling before the watch";
  ExpectTheWatchHearsAnInterruptOnItsOwnThread([] { return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != 0; });
  EXPECT_EQ(g_previousHandlerHeard.load(), 1) << "the watch took the event";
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
  ExpectTheWatchHearsAnInterruptOnItsOwnThread([] { return raise(SIGINT) == 0; });
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_TRUE(platform::InterruptWatch::Start([] {})) << "a new watch may start once the old one is gone";
}
#endif

}  // namespace
