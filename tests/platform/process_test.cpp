#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/path_text.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

using platform::SplitCommandLine;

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
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << platform::WideToUtf8(c.line);
}

class ProcessTest : public testsupport::Sandbox {};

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
  std::filesystem::permissions(dir() / "run.sh", std::filesystem::perms::owner_all);
  // A relative program is found from the caller's directory, whatever the child's is.
  Write("elsewhere/.keep", "");
  auto process = platform::StartProcess(u"run.sh", u"", dir() / "elsewhere");
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 0);
  EXPECT_EQ(Read("elsewhere/ran.txt"), "ran\n");
}

TEST_F(ProcessTest, ReportsWhatCannotBeStarted) {
  Write("plain.txt", "not a program");
  EXPECT_FALSE(platform::StartProcess(u"", u"\"/no/such/program\" x", dir()));
  EXPECT_FALSE(platform::StartProcess(dir().u16string() + u"/plain.txt", u"", dir()));
  EXPECT_FALSE(platform::StartProcess(u"/bin/true", u"", dir() / "missing-directory"));
}

TEST_F(ProcessTest, ChildDoesNotInheritBlockedOrIgnoredSignals) {
  sigset_t term, previousMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previousMask), 0);
  struct sigaction ignore {
  }, previousAction{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &previousAction), 0);
  auto terminated = platform::StartProcess(u"", u"/bin/sh -c \"kill -TERM $$; exit 0\"", dir());
  auto interrupted = platform::StartProcess(u"", u"/bin/sh -c \"kill -INT $$; exit 0\"", dir());
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGINT, &previousAction, nullptr);
  ASSERT_TRUE(terminated);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(platform::WaitProcess(*terminated), -1) << "killed by the signal, not exited";
  EXPECT_EQ(platform::WaitProcess(*interrupted), -1);
}

TEST_F(ProcessTest, MarksADownloadedFileAsAProgram) {
  Write("vovUdede.exe.p", "#!/bin/sh\nexit 4\n");
  namespace fs = std::filesystem;
  fs::permissions(dir() / "vovUdede.exe.p", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(platform::StartProcess(platform::PathToWide(dir() / "vovUdede.exe.p"), u"", dir()));
  ASSERT_TRUE(platform::MakeProgramExecutable(dir() / "vovUdede.exe.p"));
  EXPECT_EQ(fs::status(dir() / "vovUdede.exe.p").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                    fs::perms::owner_exec | fs::perms::group_read |
                                                                    fs::perms::group_exec);
  auto process = platform::StartProcess(platform::PathToWide(dir() / "vovUdede.exe.p"), u"", dir());
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 4);
  EXPECT_FALSE(platform::MakeProgramExecutable(dir() / "missing"));
}

TEST(CurrentProgramPathTest, IsTheAbsolutePathOfThisTest) {
  platform::Path path = platform::CurrentProgramPath();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "platform_test");
}

}  // namespace
