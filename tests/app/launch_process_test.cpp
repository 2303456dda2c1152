#include "app/launch_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "branding.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

TEST(LaunchCommandLineTest, QuotesAPathWithoutQuotes) {
  EXPECT_EQ(app::LaunchCommandLine(u"/game dir/vovUdede.exe.p", u"-CreateTestServerFile"),
            u"\"/game dir/vovUdede.exe.p\" -CreateTestServerFile");
  EXPECT_EQ(app::LaunchCommandLine(u"\"/game/Orlin.exe\"", u"a b"), u"\"/game/Orlin.exe\" a b");
}

TEST(LaunchWorkingDirectoryTest, IsTheProgramsFolder) {
  const std::pair<std::u16string, std::optional<std::u16string>> cases[] = {
      {u"/game/bin/Orlin.exe", u"/game/bin"}, {u"C:\\Game\\vovUdede.exe", u"C:\\Game"},
      {u"C:\\vovUdede.exe", u"C:\\"},         {u"/vovUdede.exe", u"/"},
      {u"\"/game dir/x.exe\"", u"/game dir"}, {u"Orlin.exe", std::nullopt},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(app::LaunchWorkingDirectory(path), expected) << platform::WideToUtf8(path);
}

// The game is started with the publisher's request page; the host may vary, the page does not.
TEST(LaunchCommandLineTest, RequestAddressIsTheRequestPageOfAnHttpHost) {
  const std::u16string_view address = branding::kRequestAddress;
  EXPECT_TRUE(address.starts_with(u"http://")) << platform::WideToUtf8(address);
  EXPECT_TRUE(address.ends_with(u"/request.php")) << platform::WideToUtf8(address);
  EXPECT_GT(address.size(), std::u16string_view(u"http:///request.php").size());
}

class LaunchProcessTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    testsupport::SetEnvironment("XDG_RUNTIME_DIR", dir());
  }
#ifdef _WIN32
  // The tests' child program under the given name: it reports its folder and arguments.
  std::u16string Program(const std::string& relative) {
    const platform::Path path = dir() / platform::PathFromUtf8(relative);
    platform::MakeDirectoryPath(path.parent_path());
    EXPECT_TRUE(platform::DuplicateFile(testsupport::BuiltProgram("test_child"), path, true));
    return platform::PathToWide(path);
  }
};

TEST_F(LaunchProcessTest, StartsInTheProgramsFolderAndReleasesTheInstanceMutex) {
  std::u16string program = Program("game dir/Orlin.exe");
  app::InstanceMutex instance;
  ASSERT_TRUE(instance.Acquire());
  auto process = app::LaunchProcess(&instance, program, u"report ran.txt -first \"two words\" 电信");
  ASSERT_TRUE(process);
  EXPECT_FALSE(instance.held());
  EXPECT_EQ(platform::WaitProcess(*process), 3);
  EXPECT_EQ(Read("game dir/ran.txt"), platform::PathToUtf8(dir() / "game dir") + "\n-first|two words|电信|");
  app::InstanceMutex next;
  EXPECT_TRUE(next.Acquire()) << "a started patcher must be able to take the mutex";
}

TEST_F(LaunchProcessTest, WithoutArgumentsRunsThePathAlone) {
  std::u16string program = Program("bin/velmaro.bin");
  auto process = app::LaunchProcess(nullptr, program, u"");
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 2) << "the child ran without arguments";
}

#else
  std::u16string Script(const std::string& relative, const std::string& body) {
    platform::Path path = Write(relative, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return platform::PathToWide(path);
  }
};

TEST_F(LaunchProcessTest, StartsInTheProgramsFolderAndReleasesTheInstanceMutex) {
  std::u16string program =
      Script("game dir/Orlin.exe", "pwd > ran.txt; for a in \"$@\"; do echo \"$a\" >> ran.txt; done\n");
  app::InstanceMutex instance;
  ASSERT_TRUE(instance.Acquire());
  auto process = app::LaunchProcess(&instance, program, u"-first \"two words\" 电信");
  ASSERT_TRUE(process);
  EXPECT_FALSE(instance.held());
  EXPECT_EQ(platform::WaitProcess(*process), 0);
  EXPECT_EQ(Read("game dir/ran.txt"), platform::PathToUtf8(dir() / "game dir") + "\n-first\ntwo words\n电信\n");
  app::InstanceMutex next;
  EXPECT_TRUE(next.Acquire()) << "a started patcher must be able to take the mutex";
}

TEST_F(LaunchProcessTest, WithoutArgumentsRunsThePathAlone) {
  std::u16string program = Script("bin/velmaro.bin", "echo \"$#\" > ran.txt\n");
  auto process = app::LaunchProcess(nullptr, program, u"");
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::WaitProcess(*process), 0);
  EXPECT_EQ(Read("bin/ran.txt"), "0\n");
}

#endif

TEST_F(LaunchProcessTest, RefusesLongPathsPathsWithoutAFolderAndMissingPrograms) {
  app::InstanceMutex instance;
  ASSERT_TRUE(instance.Acquire());
  std::u16string tooLong = u"/" + std::u16string(app::kMaxLaunchPathChars, u'x');
  EXPECT_FALSE(app::LaunchProcess(&instance, tooLong, u"-a"));
  EXPECT_FALSE(instance.held()) << "the mutex is released before anything else";
  EXPECT_FALSE(app::LaunchProcess(nullptr, u"Orlin.exe", u""));
  EXPECT_FALSE(app::LaunchProcess(nullptr, platform::PathToWide(dir() / "missing.exe"), u"-a"));
}

}  // namespace
