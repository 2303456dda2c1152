#include "platform/directory_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace {

using platform::DirectoryLock;

class DirectoryLockTest : public testsupport::Sandbox {
 protected:
  std::unique_ptr<DirectoryLock> Try(const platform::Path& directory, DirectoryLock::Result expected) {
    DirectoryLock::Result result = DirectoryLock::Result::Acquired;
    auto lock = DirectoryLock::TryAcquire(directory, &result);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(lock != nullptr, expected == DirectoryLock::Result::Acquired);
    return lock;
  }
};

TEST_F(DirectoryLockTest, OneHolderAtATimeWithinAProcessAndNothingCreated) {
  Write("game/a.dat", "A");
  Write("other/.keep", "");
  auto first = Try(dir() / "game", DirectoryLock::Result::Acquired);
  Try(dir() / "game", DirectoryLock::Result::Busy);
  Try(dir() / "other/../game/", DirectoryLock::Result::Busy);  // the directory, however it is named
  auto other = Try(dir() / "other", DirectoryLock::Result::Acquired);
  first.reset();
  auto again = Try(dir() / "game", DirectoryLock::Result::Acquired);
  auto entries = platform::ListDirectory(dir() / "game");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(DirectoryLockTest, AMissingDirectoryIsUnavailableNotBusy) {
  Try(dir() / "absent", DirectoryLock::Result::Unavailable);
  Write("file", "");
  Try(dir() / "file", DirectoryLock::Result::Unavailable);
}

// A child process holds the lock until it is killed with SIGKILL; the lock goes with it.
TEST_F(DirectoryLockTest, AKilledHolderReleasesTheDirectory) {
  Write("game/.keep", "");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DirectoryLock::Result result;
    auto lock = DirectoryLock::TryAcquire(dir() / "game", &result);
    const char byte = lock ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 'y');
  Try(dir() / "game", DirectoryLock::Result::Busy);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  Try(dir() / "game", DirectoryLock::Result::Acquired);
}

}  // namespace
