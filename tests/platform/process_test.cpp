/*
 * Tests the platform process helpers. SplitCommandLine turns one UTF-16 command line into
 * arguments, and JoinCommandLine must build a line that splits back unchanged. StartProcess starts
 * a child from an optional application name, a command line, a working directory and a
 * first-window mode, and WaitProcess returns the child's exit code. The ProcessTest cases work
 * inside a Sandbox directory through dir(), Write and Read. On Windows the child is the built
 * test_child program, whose exit code and report file show what it received; elsewhere /bin/sh
 * scripts do that job.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <vector>

#include "platform/path_text.h"
#include "platform/text.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

using platform::SplitCommandLine;

// Blanks and tabs separate arguments, and quotes group text even when they open mid-argument, so
// a"b c"d gives ab cd. Backslashes are literal unless a quote follows them: each pair then gives
// one backslash, and an odd last one makes the quote literal. Two backslashes and a quote give one
// backslash and open a quote; three give a backslash and a literal quote. Inside quotes a doubled
// quote gives one quote. The program name alone runs to its closing quote with no escapes, so
// "C:\dir\" keeps its trailing backslash.
TEST(SplitCommandLineTest, FollowsTheWindowsQuotingRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  };
  const std::vector<Case> cases = {
      {u"", {}},
      {u"   ", {}},
      {u"prog", {u"prog"}},
      {u"prog  a\tb ", {u"prog", u"a", u"b"}},
      {u"\"C:\\Game Dir\\vovUdede.exe.p\" -CreateTestServerFile",
       {u"C:\\Game Dir\\vovUdede.exe.p", u"-CreateTestServerFile"}},
      {u"\"C:\\dir\\\" next", {u"C:\\dir\\", u"next"}},  // the program name has no escapes
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \\\"x\\\"", {u"p", u"\"x\""}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p C:\\dir\\file", {u"p", u"C:\\dir\\file"}},
      {u"p \"say \"\"hi\"\"\"", {u"p", u"say \"hi\""}},
      {u"p 电信 \"一 区\"", {u"p", u"电信", u"一 区"}},
  };
  // The input line is streamed as UTF-8 so that a failing case shows which line it was.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << platform::WideToUtf8(c.line);
}

// A joined command line splits back into the same arguments, whatever quotes, backslashes,
// blanks and characters they hold.
TEST(SplitCommandLineTest, AJoinedCommandLineSplitsBackIntoItsArguments) {
  // The arguments include the cases where escaping meets the argument's own characters: an empty
  // argument, blanks, quotes, one or two trailing backslashes and a backslash before a quote.
  const std::vector<std::string> arguments = {
      "C:\\Game Dir\\crash_child.exe", "", "a b", "say \"hi\"", "ends\\", "ends\\\\", "\\\"x", "电信 一区", "--crash-reporter"};
  std::vector<std::u16string> expected;
  for (const std::string& argument : arguments) expected.push_back(platform::Utf8ToWide(argument));
  // JoinCommandLine takes UTF-8 while SplitCommandLine returns UTF-16, so the expected arguments
  // are converted first.
  EXPECT_EQ(SplitCommandLine(platform::JoinCommandLine(arguments)), expected);
}

class ProcessTest : public testsupport::Sandbox {};

#ifdef _WIN32
// The child is the tests' own program here: there is no shell to run.
TEST_F(ProcessTest, StartsInTheWorkingDirectoryWithTheSplitArguments) {
  // The placeholder file makes the work directory exist before the child is started in it.
  Write("work/.keep", "");
  const platform::Path child = testsupport::BuiltProgram("test_child");
  auto process = platform::StartProcess(
      u"", u"\"" + platform::PathToWide(child) + u"\" report out.txt \"a b\" 电信 \"say \"\"hi\"\"\"", dir() / "work");
  ASSERT_TRUE(process);
  EXPECT_GT(process->processId, 0);
  EXPECT_EQ(platform::WaitProcess(*process), 3);
  // out.txt lands in the working directory. It holds that directory, then each argument after
  // out.txt followed by "|", and the doubled quotes arrive as one.
  EXPECT_EQ(Read("work/out.txt"), platform::PathToUtf8(dir() / "work") + "\na b|电信|say \"hi\"|");
}

// The game is started with its first window hidden, every other program shown.
TEST_F(ProcessTest, TellsTheChildHowToShowItsFirstWindow) {
  struct Case {
    platform::FirstWindow firstWindow;
    const char* asked;
  };
  const std::u16string child = platform::PathToWide(testsupport::BuiltProgram("test_child"));
  // Each run writes window.txt again, so each read sees only the answer of the run just waited
  // for.
  for (const Case& c : {Case{platform::FirstWindow::kShown, "shown"}, Case{platform::FirstWindow::kHidden, "hidden"}}) {
    auto process = platform::StartProcess(u"", u"\"" + child + u"\" report-window window.txt", dir(), c.firstWindow);
    ASSERT_TRUE(process);
    EXPECT_EQ(platform::WaitProcess(*process), 3);
    EXPECT_EQ(Read("window.txt"), c.asked);
  }
}

TEST_F(ProcessTest, RunsTheApplicationNameAloneWithoutACommandLine) {
  ASSERT_TRUE(platform::DuplicateFile(testsupport::BuiltProgram("test_child"), dir() / "run.exe", true));
  // A relative program is found from the caller's directory, whatever the child's is.
  Write("elsewhere/.keep", "");
  // run.exe lies in dir(), not in elsewhere, so the start succeeds only if the relative name is
  // not resolved against the child's working directory.
  auto process = platform::StartProcess(u"run.exe", u"", dir() / "elsewhere");
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 2) << "the child ran without arguments";
}

#else
TEST_F(ProcessTest, StartsInTheWorkingDirectoryWithTheSplitArguments) {
  Write("work/.keep", "");
  auto process = platform::StartProcess(
      u"", u"/bin/sh -c \"pwd > out.txt; printf '%s|' \\\"$@\\\" >> out.txt; exit 3\" sh \"a b\" 电信", dir() / "work");
  ASSERT_TRUE(process);
  EXPECT_GT(process->processId, 0);
  EXPECT_EQ(platform::WaitProcess(*process), 3);
  EXPECT_EQ(Read("work/out.txt"), platform::PathToUtf8(dir() / "work") + "\na b|电信|");
}

TEST_F(ProcessTest, RunsTheApplicationNameAloneWithoutACommandLine) {
  Write("run.sh", "#!/bin/sh\necho ran > ran.txt\n");
  // Without the owner's execute bit the script could not be started.
  std::filesystem::permissions(dir() / "run.sh", std::filesystem::perms::owner_all);
  // A relative program is found from the caller's directory, whatever the child's is.
  Write("elsewhere/.keep", "");
  auto process = platform::StartProcess(u"run.sh", u"", dir() / "elsewhere");
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 0);
  // ran.txt appears in elsewhere because the script's relative output path resolves against the
  // child's working directory.
  EXPECT_EQ(Read("elsewhere/ran.txt"), "ran\n");
}

#endif

TEST_F(ProcessTest, ReportsWhatCannotBeStarted) {
  Write("plain.txt", "not a program");
  // The three failures are a program that does not exist, a text file named as the application,
  // and a real program given a working directory that does not exist.
  EXPECT_FALSE(platform::StartProcess(u"", u"\"/no/such/program\" x", dir()));
  EXPECT_FALSE(platform::StartProcess(dir().u16string() + u"/plain.txt", u"", dir()));
  EXPECT_FALSE(platform::StartProcess(platform::PathToWide(testsupport::BuiltProgram("test_child")), u"",
                                      dir() / "missing-directory"));
}

#ifdef _WIN32
// On Windows this name only marks the test as Linux-only and gives the reason.
LINUX_ONLY_TEST_F(ProcessTest, ChildDoesNotInheritBlockedOrIgnoredSignals,
                  "signal masks and dispositions are Linux's; Windows processes inherit none")
#else
TEST_F(ProcessTest, ChildDoesNotInheritBlockedOrIgnoredSignals) {
  sigset_t term, previousMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // SIGTERM is blocked in this thread and SIGINT is ignored, with the previous mask and action
  // kept so they can be restored.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previousMask), 0);
  struct sigaction ignore {
  }, previousAction{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &previousAction), 0);
  // Each shell sends itself a signal. A child that inherited the blocked mask or the ignored
  // action would survive it and exit with 0.
  auto terminated = platform::StartProcess(u"", u"/bin/sh -c \"kill -TERM $$; exit 0\"", dir());
  auto interrupted = platform::StartProcess(u"", u"/bin/sh -c \"kill -INT $$; exit 0\"", dir());
  // The mask and action are restored before any ASSERT, because a failed ASSERT returns early and
  // would leave the test program with SIGTERM blocked and SIGINT ignored.
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGINT, &previousAction, nullptr);
  ASSERT_TRUE(terminated);
  ASSERT_TRUE(interrupted);
  // WaitProcess reports a child killed by a signal as -1.
  EXPECT_EQ(platform::WaitProcess(*terminated), -1) << "killed by the signal, not exited";
  EXPECT_EQ(platform::WaitProcess(*interrupted), -1);
}

#endif

#ifdef _WIN32
// Any file is a program here, whatever its name: the downloaded "vovUdede.exe.p" runs as it is.
TEST_F(ProcessTest, MarksADownloadedFileAsAProgram) {
  // On Windows the copy runs under its odd name without any change; MakeProgramExecutable only has
  // to succeed on an existing file.
  ASSERT_TRUE(platform::DuplicateFile(testsupport::BuiltProgram("test_child"), dir() / "vovUdede.exe.p", true));
  ASSERT_TRUE(platform::MakeProgramExecutable(dir() / "vovUdede.exe.p"));
  auto process = platform::StartProcess(platform::PathToWide(dir() / "vovUdede.exe.p"), u"", dir());
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 2);
  EXPECT_FALSE(platform::MakeProgramExecutable(dir() / "missing"));
}
#else
TEST_F(ProcessTest, MarksADownloadedFileAsAProgram) {
  Write("vovUdede.exe.p", "#!/bin/sh\nexit 4\n");
  namespace fs = std::filesystem;
  // The file starts without any execute bit, so the first start below must fail.
  fs::permissions(dir() / "vovUdede.exe.p", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(platform::StartProcess(platform::PathToWide(dir() / "vovUdede.exe.p"), u"", dir()));
  ASSERT_TRUE(platform::MakeProgramExecutable(dir() / "vovUdede.exe.p"));
  // Execute bits are added only where read bits exist: owner rw plus group r becomes owner rwx
  // plus group rx, and others still get nothing.
  EXPECT_EQ(fs::status(dir() / "vovUdede.exe.p").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                    fs::perms::owner_exec | fs::perms::group_read |
                                                                    fs::perms::group_exec);
  auto process = platform::StartProcess(platform::PathToWide(dir() / "vovUdede.exe.p"), u"", dir());
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 4);
  EXPECT_FALSE(platform::MakeProgramExecutable(dir() / "missing"));
}

#endif

TEST(CurrentProgramPathTest, IsTheAbsolutePathOfThisTest) {
  platform::Path path = platform::CurrentProgramPath();
  EXPECT_TRUE(path.is_absolute());
  // platform_test is the name of the test program built from these files.
  EXPECT_EQ(path.stem(), "platform_test");
}

}  // namespace
