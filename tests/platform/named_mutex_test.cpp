#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

using platform::NamedMutex;

// Each test gets its own runtime directory, so parallel tests never share a mutex.
class NamedMutexTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    testsupport::SetEnvironment("XDG_RUNTIME_DIR", dir());
  }
  // The name with this test's own suffix: Windows has one namespace of mutexes for every
  // process, and tests run side by side.
  std::u16string Named(std::u16string_view name) const {
    return std::u16string(name) + u"-" + platform::PathToWide(dir().filename());
  }
};

std::unique_ptr<NamedMutex> Create(std::u16string_view name, bool& existed) {
  existed = true;
  auto mutex = NamedMutex::Create(name, &existed);
  EXPECT_TRUE(mutex);
  return mutex;
}

TEST_F(NamedMutexTest, ReportsAnotherOpenHandleInThisProcess) {
  const std::u16string genius = Named(u"HolvetIsGenius");
  bool existed;
  auto first = Create(genius, existed);
  EXPECT_FALSE(existed);
  auto second = Create(genius, existed);
  EXPECT_TRUE(existed);
  auto other = Create(Named(u"HolvetKvoUpdateSelf"), existed);
  EXPECT_FALSE(existed) << "names are separate";
  first.reset();
  auto third = Create(genius, existed);
  EXPECT_TRUE(existed) << "the second handle is still open";
  second.reset();
  third.reset();
  auto fourth = Create(genius, existed);
  EXPECT_FALSE(existed);
}

TEST_F(NamedMutexTest, NamesWithSeparatorsStayInsideTheRuntimeDirectory) {
  bool existed;
  auto a = Create(u"Global\\../../escape", existed);
  EXPECT_FALSE(existed);
  auto b = Create(u"Global\\../../escape", existed);
  EXPECT_TRUE(existed);
  auto c = Create(u"网络互斥", existed);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(Exists("../escape.lock"));
}

// A relative runtime directory would give each working directory its own mutexes, so two
// patchers started from different folders would both run; such a setting is not used.
// Windows keeps the mutexes in the kernel, whatever the working directory; elsewhere a relative
// runtime directory is the setting that must not split them.
TEST_F(NamedMutexTest, IsTheSameMutexFromEveryWorkingDirectory) {
#ifndef _WIN32
  setenv("XDG_RUNTIME_DIR", "relative-runtime", 1);
#endif
  const std::u16string name = u"NamedMutexTest-" + platform::PathToWide(dir().filename());
  bool existed;
  auto first = Create(name, existed);
  EXPECT_FALSE(existed);
  Write("elsewhere/.keep", "");
  ASSERT_TRUE(platform::ChangeCurrentDirectory(dir() / "elsewhere"));
  auto second = Create(name, existed);
  EXPECT_TRUE(existed);
#ifndef _WIN32
  // The shared fallback directory keeps no litter of this test.
  const std::string lock = "/tmp/autopatch-" + std::to_string(getuid()) + "/" + platform::WideToUtf8(name) + ".lock";
  std::filesystem::remove(platform::PathFromUtf8(lock));
  std::filesystem::remove(platform::PathFromUtf8(lock + ".guard"));
#endif
}

TEST_F(NamedMutexTest, OfManySimultaneousCreatorsExactlyOneIsFirst) {
  const std::u16string genius = Named(u"HolvetIsGenius");
  for (int round = 0; round < 20; ++round) {
    constexpr int kCreators = 8;
    std::atomic<int> firsts{0};
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<NamedMutex>> handles(kCreators);
    std::vector<std::thread> creators;
    for (int i = 0; i < kCreators; ++i) {
      creators.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        bool existed = true;
        handles[i] = NamedMutex::Create(genius, &existed);
        if (handles[i] && !existed) ++firsts;
      });
    }
    go = true;
    for (std::thread& creator : creators) creator.join();
    EXPECT_EQ(firsts, 1) << "round " << round;
  }
}

// A child process holds the mutex until it is killed; its handle goes with it.
TEST_F(NamedMutexTest, HandleOfAnotherProcessCountsUntilThatProcessIsKilled) {
  const platform::Path child = testsupport::BuiltProgram("test_child");
  const std::u16string name = Named(u"HolvetKvoUpdateSelf");
  auto holder = platform::StartProcess(
      u"", testsupport::CommandLine(child, {u"hold-mutex", name, platform::PathToWide(dir() / "ready")}), dir());
  ASSERT_TRUE(holder);
  EXPECT_EQ(testsupport::WaitForFile(dir() / "ready"), "y");
  bool existed;
  auto whileAlive = Create(name, existed);
  EXPECT_TRUE(existed);
  whileAlive.reset();
  testsupport::KillProcess(*holder);
  auto afterDeath = Create(name, existed);
  EXPECT_FALSE(existed);
}

}  // namespace
