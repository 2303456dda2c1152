// An update whose apply stage failed: the next run fetches no file again, installs what is left,
// merges what was staged and ends with the game folder byte for byte as an update that never
// failed leaves it. On Windows the same after a file another program held, and a held file that
// is let go in time costs nothing but the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/text.h"
#include "session_fixture.h"
#include "support/file_holder.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::Deflate;
using enginetest::ItemSpec;

// Every file and folder below a folder: files with their bytes, folders as "NAME/" with none.
using FolderContent = std::map<std::string, std::string>;

void ReadFolder(const platform::Path& root, const std::string& prefix, FolderContent& content) {
  const auto entries = platform::ListDirectory(prefix.empty() ? root : root / platform::PathFromUtf8(prefix));
  for (const auto& entry : entries.value_or(std::vector<platform::DirectoryEntry>{})) {
    const std::string name = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    const platform::Path path = root / platform::PathFromUtf8(name);
    if (entry.isDirectory) {
      content[name + "/"] = "";
      ReadFolder(root, name, content);
    } else {
      content[name] = platform::ReadWholeFile(path).value_or("(unreadable)");
    }
  }
}

// Names that differ between two folders, for a readable failure.
std::vector<std::string> Differences(const FolderContent& expected, const FolderContent& actual) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : expected) {
    const auto other = actual.find(name);
    if (other == actual.end()) names.push_back(name + " (missing)");
    else if (other->second != bytes) names.push_back(name + " (differs)");
  }
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name)) names.push_back(name + " (left over)");
  }
  return names;
}

class ApplyFailureTest : public enginetest::SessionTest {
 protected:
  // The update of every case: a plain file over an old one, a compressed file, two archives (pack
  // entries and game files; the later one's entries replace the earlier one's) and a plain file.
  void SetUp() override {
    SessionTest::SetUp();
    Write("a.dat", "old a");
    published_ = {{"a.dat", "new a"},
                  {"data/c.bin.z", Deflate(std::string(200000, 'c'))},
                  {"early.zip", Zip({{"datas/base.dat", "early base"}, {"docs/early.txt", "early"}})},
                  {"late.zip", Zip({{"datas/base.dat", "late base"}, {"datas/sub/new.dat", "new entry"},
                                    {"docs/guide.txt", "guide"}})},
                  {"b.dat", "new b"}};
    for (const auto& [name, bytes] : published_) items_.push_back(Publish(name, bytes));
    PublishUpdate(items_);
    initial_ = Folder();
    auto session = MakeSession();
    RunToEnd(*session);
    ASSERT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
    updated_ = Folder();
    ASSERT_EQ(InstalledVersion(), 9u);
    Restore(initial_);
    requestsBefore_ = PlanRequests();
    listener.Clear();
  }

  std::string Zip(const std::vector<enginetest::ZipEntryFixture>& entries) {
    const testsupport::TempDir scratch;
    EXPECT_TRUE(enginetest::WriteZip(scratch.path() / "z.zip", entries));
    return scratch.Read("z.zip");
  }

  // The game folder but the bookkeeping, which counts the starts of an update that did not finish.
  FolderContent Folder() const {
    FolderContent content;
    ReadFolder(dir(), "", content);
    content.erase("GameVersionManage.ini");
    return content;
  }

  void Restore(const FolderContent& content) {
    for (const auto& entry : platform::ListDirectory(dir()).value_or(std::vector<platform::DirectoryEntry>{})) {
      ASSERT_TRUE(platform::RemoveTreeNoFollow(dir() / platform::PathFromUtf8(entry.name))) << entry.name;
    }
    for (const auto& [name, bytes] : content) {
      if (name.ends_with("/")) platform::MakeDirectoryPath(dir() / platform::PathFromUtf8(name));
      else Write(name.c_str(), bytes);
    }
  }

  // Requests for each file of the plan so far.
  std::vector<int> PlanRequests() const {
    std::vector<int> counts;
    for (const ItemSpec& item : items_) counts.push_back(server.RequestCount("/" + item.name));
    return counts;
  }
  // Each file of the plan was fetched once since the update that never failed.
  void ExpectEachFileFetchedOnce() const {
    const std::vector<int> now = PlanRequests();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      EXPECT_EQ(now[i] - requestsBefore_[i], 1) << items_[i].name << " fetched again";
    }
  }

  // Runs a session that must fail, then (after `mend`) one that must complete the update.
  void FailThenResume(const std::string& failureNames, const std::function<void()>& mend) {
    auto failing = MakeSession();
    RunToEnd(*failing);
    ASSERT_EQ(failing->Result(), SessionResult::kFailed);
    EXPECT_NE(FailureText(*failing).find(failureNames), std::string::npos) << FailureText(*failing);
    EXPECT_EQ(InstalledVersion(), 7u);
    EXPECT_TRUE(Exists("download.ifo"));
    for (const char* temporary : {"Tmp.sai", "Tmp.sac"}) {
      EXPECT_NE(platform::KindOf(dir() / temporary), platform::EntryKind::kFile) << temporary << " left behind";
    }
    mend();
    auto next = MakeSession();
    RunToEnd(*next);
    EXPECT_EQ(next->Result(), SessionResult::kUpdated) << FailureText(*next);
    ExpectEachFileFetchedOnce();
    EXPECT_EQ(Differences(updated_, Folder()), std::vector<std::string>{});
  }

  std::vector<std::pair<std::string, std::string>> published_;  // name, bytes
  std::vector<ItemSpec> items_;
  FolderContent initial_;
  FolderContent updated_;  // as the update that never failed left it
  std::vector<int> requestsBefore_;
};

// Something in the way of each step of the stage in turn: a file's place, a compressed file's
// place, an archive's entry (after the earlier archive was unpacked) and the new pack. Once it is
// gone, the next run continues where the failed one stopped.
TEST_F(ApplyFailureTest, TheNextRunFetchesNothingAgainAndEndsAsAnUpdateThatNeverFailed) {
  struct Case {
    const char* where;
    const char* obstacle;  // a folder, with a file in it, where the stage writes
    std::string failureNames;
  };
  const Case cases[] = {
      {"the last plain file", "b.dat", "b.dat"},
      {"the compressed file", "data/c.bin", "c.bin"},
      {"an entry of the later archive", "docs/guide.txt", "guide.txt"},
      {"the new pack", "Tmp.sac", "Tmp.sac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Restore(initial_);
    requestsBefore_ = PlanRequests();
    Write((std::string(c.obstacle) + "/in-the-way").c_str(), "x");
    FailThenResume(c.failureNames, [&] { platform::RemoveTreeNoFollow(dir() / platform::PathFromUtf8(c.obstacle)); });
  }
}

// A fetched file that is damaged (it does not inflate or unpack) fails the update, and the next
// run fetches it again, and only it: without that, a file cut or spoilt on its way would fail
// every later run.
TEST_F(ApplyFailureTest, ADamagedFileIsFetchedAgainAndNothingElse) {
  for (const std::size_t damaged : {std::size_t{1}, std::size_t{3}}) {  // data/c.bin.z, late.zip
    const auto& [name, good] = published_[damaged];
    SCOPED_TRACE(name);
    Restore(initial_);
    requestsBefore_ = PlanRequests();
    Serve(name, std::string(good.size(), 'x'));
    auto failing = MakeSession();
    RunToEnd(*failing);
    ASSERT_EQ(failing->Result(), SessionResult::kFailed);
    Serve(name, good);
    auto next = MakeSession();
    RunToEnd(*next);
    EXPECT_EQ(next->Result(), SessionResult::kUpdated) << FailureText(*next);
    const std::vector<int> now = PlanRequests();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      EXPECT_EQ(now[i] - requestsBefore_[i], i == damaged ? 2 : 1) << items_[i].name;
    }
    EXPECT_EQ(Differences(updated_, Folder()), std::vector<std::string>{});
  }
}

#ifdef _WIN32
bool InApplyStage(const enginetest::RecordingListener& listener) {
  const auto stages = listener.Texts("stage");
  return std::find(stages.begin(), stages.end(), std::u16string(u"开始更新文件")) != stages.end();
}

// The game (or a virus scanner) holds a game file, or the data pack, open without letting it be
// replaced. Let go two seconds into the stage, the update goes through; held for good, it fails
// naming the file, and once it is let go the next run fetches nothing again.
TEST_F(ApplyFailureTest, AFileAnotherProgramHoldsIsWaitedForOrNamed) {
  struct Case {
    const char* held;
    std::string failure;
  };
  const Case cases[] = {
      {"a.dat", "cannot rename a.dat.p to a.dat: another program is using a.dat"},
      {"Datas.sai", "cannot merge into the data pack: Error: another program is using the file[" +
                        platform::PathToGenericUtf8(dir()) + "/Datas.sai]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    Restore(initial_);
    requestsBefore_ = PlanRequests();
    {
      testsupport::FileHolder holder(dir() / c.held);
      ASSERT_TRUE(holder.Holding());
      holder.ReleaseLater(std::chrono::seconds(2), [&] { return InApplyStage(listener); });
      auto session = MakeSession();
      RunToEnd(*session);
      EXPECT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
    }
    ExpectEachFileFetchedOnce();
    EXPECT_EQ(Differences(updated_, Folder()), std::vector<std::string>{});

    Restore(initial_);
    requestsBefore_ = PlanRequests();
    testsupport::FileHolder holder(dir() / c.held);
    ASSERT_TRUE(holder.Holding());
    FailThenResume(c.failure, [&] { holder.Release(); });
  }
}
#endif

}  // namespace
}  // namespace engine
