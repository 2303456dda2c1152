#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

using platform::NamedMutex;

// Each test gets its own runtime directory, so parallel tests never share a mutex.
class NamedMutexTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    setenv("XDG_RUNTIME_DIR", platform::PathToUtf8(dir()).c_str(), 1);
  }
};

std::unique_ptr<NamedMutex> Create(std::u16string_view name, bool& existed) {
  existed = true;
  auto mutex = NamedMutex::Create(name, &existed);
  EXPECT_TRUE(mutex);
  return mutex;
}

TEST_F(NamedMutexTest, ReportsAnotherOpenHandleInThisProcess) {
  bool existed;
  auto first = Create(u"HolvetIsGenius", existed);
  EXPECT_FALSE(existed);
  auto second = Create(u"HolvetIsGenius", existed);
  EXPECT_TRUE(existed);
  auto other = Create(u"HolvetKvoUpdateSelf", existed);
  EXPECT_FALSE(existed) << "names are separate";
  first.reset();
  auto third = Create(u"HolvetIsGenius", existed);
  EXPECT_TRUE(existed) << "the second handle is still open";
  second.reset();
  third.reset();
  auto fourth = Create(u"HolvetIsGenius", existed);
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
TEST_F(NamedMutexTest, IsTheSameMutexFromEveryWorkingDirectory) {
  setenv("XDG_RUNTIME_DIR", "relative-runtime", 1);
  const std::u16string name = u"NamedMutexTest-" + platform::Utf8ToWide(platform::PathToUtf8(dir().filename()));
  bool existed;
  auto first = Create(name, existed);
  EXPECT_FALSE(existed);
  Write("elsewhere/.keep", "");
  ASSERT_TRUE(platform::ChangeCurrentDirectory(dir() / "elsewhere"));
  auto second = Create(name, existed);
  EXPECT_TRUE(existed);
  // The shared fallback directory keeps no litter of this test.
  const std::string lock = "/tmp/autopatch-" + std::to_string(getuid()) + "/" + platform::WideToUtf8(name) + ".lock";
  std::filesystem::remove(platform::PathFromUtf8(lock));
  std::filesystem::remove(platform::PathFromUtf8(lock + ".guard"));
}

TEST_F(NamedMutexTest, OfManySimultaneousCreatorsExactlyOneIsFirst) {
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
        handles[i] = NamedMutex::Create(u"HolvetIsGenius", &existed);
        if (handles[i] && !existed) ++firsts;
      });
    }
    go = true;
    for (std::thread& creator : creators) creator.join();
    EXPECT_EQ(firsts, 1) << "round " << round;
  }
}

// A child process holds the mutex until it is killed with SIGKILL; its handle goes with it.
TEST_F(NamedMutexTest, HandleOfAnotherProcessCountsUntilThatProcessIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool existed = false;
    auto mutex = NamedMutex::Create(u"HolvetKvoUpdateSelf", &existed);
    char byte = mutex && !existed ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 'y');
  bool existed;
  auto whileAlive = Create(u"HolvetKvoUpdateSelf", existed);
  EXPECT_TRUE(existed);
  whileAlive.reset();
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto afterDeath = Create(u"HolvetKvoUpdateSelf", existed);
  EXPECT_FALSE(existed);
}

}  // namespace
