/*
 * Tests platform::DirectoryLock::TryAcquire. Within one process only one holder may lock a
 * directory, however the path is spelled, and locking creates no file in it. A missing path or a
 * plain file gives Unavailable, and killing a holding child process frees the lock. The Try helper
 * checks both the reported result and that a lock object comes back exactly when the result is
 * Acquired.
 */
#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

using platform::DirectoryLock;

class DirectoryLockTest : public testsupport::Sandbox {
 protected:
  std::unique_ptr<DirectoryLock> Try(const platform::Path& directory, DirectoryLock::Result expected) {
    // Starting at Acquired means a call that never sets the result passes only where Acquired is
    // expected.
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
  // The ".." and trailing slash name the same directory, and it must still be Busy.
  Try(dir() / "other/../game/", DirectoryLock::Result::Busy);  // the directory, however it is named
  auto other = Try(dir() / "other", DirectoryLock::Result::Acquired);
  first.reset();
  auto again = Try(dir() / "game", DirectoryLock::Result::Acquired);
  // Only a.dat remains, so holding the lock left no file behind.
  auto entries = platform::ListDirectory(dir() / "game");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(DirectoryLockTest, AMissingDirectoryIsUnavailableNotBusy) {
  Try(dir() / "absent", DirectoryLock::Result::Unavailable);
  Write("file", "");
  Try(dir() / "file", DirectoryLock::Result::Unavailable);
}

// A child process holds the lock until it is killed; the lock goes with it.
TEST_F(DirectoryLockTest, AKilledHolderReleasesTheDirectory) {
  Write("game/.keep", "");
  const platform::Path child = testsupport::BuiltProgram("test_child");
  auto holder = platform::StartProcess(
      u"", testsupport::CommandLine(child, {u"hold-lock", platform::PathToWide(dir() / "game"),
                                            platform::PathToWide(dir() / "ready")}),
      dir());
  ASSERT_TRUE(holder);
  // The child writes "y" to the ready file once it holds the lock, so the Busy check cannot run
  // too early.
  EXPECT_EQ(testsupport::WaitForFile(dir() / "ready"), "y");
  Try(dir() / "game", DirectoryLock::Result::Busy);
  testsupport::KillProcess(*holder);
  // The lock is free again as soon as the holding process is killed.
  Try(dir() / "game", DirectoryLock::Result::Acquired);
}

}  // namespace
