/*
 * Covers the patcher's start-up steps: the path a self-replacing copy ending in ".p" stands for,
 * the command-line switch that writes an empty test-server list, and RunStartup. RunStartup takes
 * the argument list (program path first), the game directory, an InstanceMutex and a
 * TestServerFile to fill, and reports a StartupResult. The fixture creates each file inside the
 * sandbox directory, and the mutex tests show that only one InstanceMutex at a time can hold the
 * lock.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text.h"
#include "support/sandbox.h"

namespace {

// Only a final lower-case ".p" is cut: ".P", ".pp" and a ".p" inside a directory name stay, and a
// bare ".p" becomes the empty string.
TEST(SelfReplacementTargetTest, CutsOnlyAFinalDotP) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/game/vovUdede.exe.p", u"/game/vovUdede.exe"},
      {u"C:\\Game\\vovUdede.exe.p", u"C:\\Game\\vovUdede.exe"},
      {u"/game/vovUdede.exe", u"/game/vovUdede.exe"},
      {u"/game/vovUdede.exe.P", u"/game/vovUdede.exe.P"},
      {u"/game/vovUdede.exe.pp", u"/game/vovUdede.exe.pp"},
      {u"/game.p/vovUdede", u"/game.p/vovUdede"},
      {u"vovUdede", u"vovUdede"},
      {u".p", u""},
  };
  for (const auto& [path, target] : cases)
    EXPECT_EQ(app::SelfReplacementTarget(path), target) << platform::WideToUtf8(path);
}

class StartupTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Points the runtime directory at this test's sandbox.
    testsupport::SetEnvironment("XDG_RUNTIME_DIR", dir());
  }
  std::vector<std::u16string> Arguments(std::vector<std::u16string> rest = {}) {
    // The program path goes first, as the first command-line argument would, so a "vovUdede.exe.p"
    // copy lies beside it in the sandbox.
    rest.insert(rest.begin(), platform::PathToWide(dir() / "vovUdede.exe"));
    return rest;
  }
};

TEST_F(StartupTest, SwitchCreatesAnEmptyListButNeverOverwritesOne) {
  // Neither the lower-case spelling nor one with a trailing blank triggers the switch.
  app::ProcessCommandLine(Arguments({u"-createtestserverfile", u"-CreateTestServerFile "}), dir());
  EXPECT_FALSE(Exists("TestServer.dat")) << "the switch is compared exactly";
  app::ProcessCommandLine(Arguments({u"-CreateTestServerFile"}), dir());
  // An empty list is a four-byte zero pair count.
  EXPECT_EQ(Read("TestServer.dat"), std::string(4, '\0'));

  Write("TestServer.dat", "kept bytes");
  // A list that already exists counts as success and is left untouched.
  EXPECT_TRUE(app::CreateTestServerFile(dir()));
  EXPECT_EQ(Read("TestServer.dat"), "kept bytes");
}

TEST_F(StartupTest, NormalStartDeletesAStaleReadOnlyCopyAndLoadsTheList) {
  Write("vovUdede.exe.p", "stale");
  // Even a read-only stale copy must be removed by a normal start.
  ASSERT_TRUE(platform::SetReadOnly(dir() / "vovUdede.exe.p"));
  Write("TestServer.dat", std::string(4, '\0'));
  app::InstanceMutex instance;
  engine::TestServerFile list;
  EXPECT_EQ(app::RunStartup(Arguments(), dir(), instance, list), app::StartupResult::Continue);
  EXPECT_FALSE(Exists("vovUdede.exe.p"));
  EXPECT_TRUE(instance.held());
  EXPECT_TRUE(list.pairs().empty());
}

TEST_F(StartupTest, MissingOrCorruptListStopsTheStart) {
  app::InstanceMutex instance;
  engine::TestServerFile list;
  // No TestServer.dat exists yet.
  EXPECT_EQ(app::RunStartup(Arguments(), dir(), instance, list), app::StartupResult::BrokenTestList);
  instance.Release();
  Write("TestServer.dat", std::string("\x01\0\0\0\x88\x13\0\0", 8));  // one pair, length 5000
  EXPECT_EQ(app::RunStartup(Arguments(), dir(), instance, list), app::StartupResult::BrokenTestList);
  EXPECT_EQ(app::BrokenConfigurationMessage().rfind(u"本地配置文件损坏，建议您去 ", 0), 0u);
}

TEST_F(StartupTest, SecondInstanceIsRefusedAndTheFirstKeepsRunning) {
  Write("TestServer.dat", std::string(4, '\0'));
  app::InstanceMutex first;
  ASSERT_TRUE(first.Acquire());
  app::InstanceMutex second;
  engine::TestServerFile list;
  // A refused start leaves the new mutex unheld and does not disturb the holder.
  EXPECT_EQ(app::RunStartup(Arguments(), dir(), second, list), app::StartupResult::AlreadyRunning);
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(first.held());
  first.Release();
  // Once the holder lets go, the same InstanceMutex object that was refused can start normally.
  EXPECT_EQ(app::RunStartup(Arguments(), dir(), second, list), app::StartupResult::Continue);
}

TEST_F(StartupTest, AcquiringAHeldInstanceMutexAgainKeepsIt) {
  app::InstanceMutex instance;
  ASSERT_TRUE(instance.Acquire());
  // Acquiring again while holding the lock succeeds and keeps it, yet another instance is still
  // shut out.
  EXPECT_TRUE(instance.Acquire());
  EXPECT_TRUE(instance.held());
  app::InstanceMutex other;
  EXPECT_FALSE(other.Acquire()) << "the first patcher must still hold the mutex";
}

}  // namespace
