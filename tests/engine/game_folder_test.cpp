// One session per game folder: a second session, in this process or in another, refuses at once
// with its own error and touches nothing; the first goes on undisturbed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/game_folder_lock.h"
#include "platform/files.h"
#include "session_fixture.h"

namespace engine {
namespace {

using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;

class GameFolderTest : public enginetest::SessionTest {
 protected:
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    const auto entries = platform::ListDirectory(dir());
    for (const auto& entry : entries.value()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(GameFolderTest, ASecondSessionRefusesAtOnceAndTouchesNothing) {
  Serve("patchver.ini", PatchVersionIni("8,12,22,15", ""));
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", 4}}}, {9, {}}}));
  Serve("a.dat", "AAAA");
  SetInstalledVersion(7);
  std::unique_ptr<platform::DirectoryLock> other;  // a session of another process
  ASSERT_TRUE(TakeGameFolder(dir(), &other));
  ASSERT_TRUE(other);
  const std::vector<std::string> before = Listing();

  auto refused = MakeSession();
  refused->Start();
  refused->Join();
  EXPECT_TRUE(refused->HasEnded());
  EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorUpdateRunning});
  EXPECT_EQ(listener.Events().size(), 1u);
  EXPECT_EQ(ErrorText(kErrorUpdateRunning), u"此游戏的更新已在进行中");
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_EQ(Listing(), before);
  EXPECT_FALSE(context.sessionCompleted);

  other.reset();  // the other run ended: the next session updates
  auto next = MakeSession();
  RunToEnd(*next);
  EXPECT_EQ(Read("a.dat"), "AAAA");
  EXPECT_EQ(InstalledVersion(), 9u);
}

TEST_F(GameFolderTest, TwoSessionsOfOneProcessExcludeEachOther) {
  Serve("patchver.ini", PatchVersionIni("8,12,22,15", ""));
  Serve("patchinfo.pfo", PatchInfoBytes({{7, {{"a.dat", 4}}}, {9, {}}}));
  Serve("a.dat", "AAAA");
  server.Script("/a.dat", testsupport::Fault::Stall(2), 1000);  // the first session stays in its downloads
  SetInstalledVersion(7);
  auto first = MakeSession();
  enginetest::RecordingListener secondListener;
  engine::SessionContext secondContext;
  secondContext.transfer.startDirectory = context.transfer.startDirectory;
  bool secondRan = false;
  ASSERT_TRUE(RunUntil(*first, [&] {
    if (secondRan) return true;  // asked again once the first session is stopped
    if (first->SubState() != 5 || first->IsFinished()) return false;
    PatchSession second(secondContext);
    second.SetListener(&secondListener);
    second.SetPatchServer(server.Host16());
    second.Start();
    second.Join();
    secondRan = true;
    return true;
  }));
  ASSERT_TRUE(secondRan);
  EXPECT_EQ(secondListener.Errors(), std::vector<unsigned>{kErrorUpdateRunning});
  EXPECT_EQ(server.RequestCount("/patchinfo.pfo"), 1) << "the second session fetched nothing";
  EXPECT_TRUE(Exists("download.ifo")) << "the first session's downloads are kept";
}

}  // namespace
}  // namespace engine
