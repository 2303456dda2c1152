// The start-up and hand-over between real patcher processes, played by the fake patcher under
// the patcher's own file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

class SelfReplacementTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    testsupport::SetEnvironment("XDG_RUNTIME_DIR", dir());  // this test's own mutexes
    fs::copy_file(FAKE_PATCHER_PATH, dir() / "vovUdede.exe");
  }

  // The new patcher: the same program with bytes appended, so the replacement can be told apart.
  // Written under another name and renamed, as a download completes; like a download it is
  // not marked as a program.
  std::string PlaceNewPatcher() {
    std::string bytes = Read("vovUdede.exe") + "NEW-PATCHER-BUILD";
    Write("download.tmp", bytes);
    fs::permissions(dir() / "download.tmp", fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(dir() / "download.tmp", dir() / "vovUdede.exe.p");
    return bytes;
  }

  platform::ProcessInfo Start(const std::u16string& arguments) {
    std::u16string line = u"\"" + platform::PathToWide(dir() / "vovUdede.exe") + u"\" " + arguments;
    auto process = platform::StartProcess(u"", line, dir());
    EXPECT_TRUE(process);
    return process.value_or(platform::ProcessInfo{});
  }

  std::string Log() { return Read("fake_patcher.log"); }

  // Generous bound for a loaded machine; the wait ends as soon as the line is there.
  bool WaitForLog(const std::string& text) {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (Log().find(text) != std::string::npos) return true;
      platform::SleepMilliseconds(20);
    }
    return false;
  }

  void Release() { Write("release", ""); }
};

TEST_F(SelfReplacementTest, NormalStartDeletesAStaleReadOnlyNewPatcher) {
  Write("TestServer.dat", std::string(4, '\0'));
  PlaceNewPatcher();
  ASSERT_TRUE(platform::SetReadOnly(dir() / "vovUdede.exe.p"));
  EXPECT_EQ(platform::WaitProcess(Start(u"")), 0);
  EXPECT_EQ(Log(), "started vovUdede.exe pairs=0\nended\n");
  EXPECT_FALSE(Exists("vovUdede.exe.p"));
}

TEST_F(SelfReplacementTest, MissingListEndsTheStart) {
  EXPECT_EQ(platform::WaitProcess(Start(u"")), 0);
  EXPECT_EQ(Log(), "broken-test-list\n");
}

TEST_F(SelfReplacementTest, SecondCopyLeavesTheRunningOneAlone) {
  Write("TestServer.dat", std::string(4, '\0'));
  platform::ProcessInfo first = Start(u"--hold");
  ASSERT_TRUE(WaitForLog("holding\n"));
  EXPECT_EQ(platform::WaitProcess(Start(u"")), 0);
  EXPECT_EQ(Log(), "started vovUdede.exe --hold pairs=0\nholding\nalready-running\n");
  Release();
  EXPECT_EQ(platform::WaitProcess(first), 0);
  EXPECT_EQ(Log(), "started vovUdede.exe --hold pairs=0\nholding\nalready-running\nended\n");
}

TEST_F(SelfReplacementTest, NewPatcherWaitsForTheOldOneThenReplacesAndRestartsIt) {
  Write("TestServer.dat", std::string(4, '\0'));
  ASSERT_TRUE(platform::SetReadOnly(dir() / "vovUdede.exe"));
  const std::string oldPatcher = Read("vovUdede.exe");

  platform::ProcessInfo old = Start(u"--hand-over");
  ASSERT_TRUE(WaitForLog("started vovUdede.exe --hand-over pairs=0\n"));
  const std::string newPatcher = PlaceNewPatcher();
  ASSERT_TRUE(WaitForLog("handing-over\n"));
  // The copy has been started; while the old patcher lives the program stays as it was.
  platform::SleepMilliseconds(1000);
  EXPECT_EQ(Read("vovUdede.exe"), oldPatcher);
  Release();
  EXPECT_EQ(platform::WaitProcess(old), 0);
  fs::remove(dir() / "release");

  ASSERT_TRUE(WaitForLog("started vovUdede.exe -CreateTestServerFile pairs=0\n")) << Log();
  ASSERT_TRUE(WaitForLog("ended\nstarted vovUdede.exe -CreateTestServerFile pairs=0\nended\n")) << Log();
  EXPECT_EQ(Read("vovUdede.exe"), newPatcher);
  EXPECT_FALSE(Exists("vovUdede.exe.p"));
  EXPECT_EQ(Read("TestServer.dat"), std::string(4, '\0'));
}

TEST_F(SelfReplacementTest, RestartedPatcherKeepsAnExistingTestServerList) {
  engine::TestServerFile list;
  list.AddIfMissing(u"电信一区", u"精英测试服");
  ASSERT_TRUE(list.Save(dir() / "TestServer.dat"));
  const std::string saved = Read("TestServer.dat");

  platform::ProcessInfo old = Start(u"--hand-over");
  ASSERT_TRUE(WaitForLog("started vovUdede.exe --hand-over pairs=1\n"));
  PlaceNewPatcher();
  ASSERT_TRUE(WaitForLog("handing-over\n"));
  Release();
  EXPECT_EQ(platform::WaitProcess(old), 0);
  fs::remove(dir() / "release");
  ASSERT_TRUE(WaitForLog("started vovUdede.exe -CreateTestServerFile pairs=1\n")) << Log();
  EXPECT_EQ(Read("TestServer.dat"), saved);
}

}  // namespace
