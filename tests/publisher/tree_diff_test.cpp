// The tree diff on a small pair of game trees: what counts as changed, added and deleted among
// plain files and pack entries, what the launcher's own files never count as, and a change that
// lies past the first chunk of a large file.
#include "publisher/tree_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/pack_fixture.h"
#include "publisher/publish_error.h"
#include "support/sandbox.h"

namespace publisher {
namespace {

class TreeDiffTest : public ::testing::Test {
 protected:
  platform::Path Old() const { return temp_.path() / "old"; }
  platform::Path New() const { return temp_.path() / "new"; }
  void Both(const char* relative, const std::string& oldBytes, const std::string& newBytes) {
    temp_.Write(("old/" + std::string(relative)).c_str(), oldBytes);
    temp_.Write(("new/" + std::string(relative)).c_str(), newBytes);
  }
  // The bytes of a changed entry, read where the diff says they lie in the new content file.
  std::string ContentOf(const ChangedEntry& entry) const {
    return temp_.Read("new/Datas.sac").substr(entry.offset, entry.size);
  }

  testsupport::TempDir temp_;
};

std::vector<std::string> Paths(const std::vector<ChangedFile>& files) {
  std::vector<std::string> paths;
  for (const ChangedFile& file : files) paths.push_back(file.path + (file.added ? " (new)" : ""));
  return paths;
}

TEST_F(TreeDiffTest, FindsChangedAddedAndDeletedFilesAndEntries) {
  const std::string large = testsupport::NoiseBytes((2 << 20) + 5, 7);
  std::string largeChangedAtTheEnd = large;
  largeChangedAtTheEnd.back() ^= 1;
  Both("bin/same.dat", "same", "same");
  Both("bin/changed.dat", "aaaa", "bbbb");  // same size, other content
  Both("bin/grown.dat", "a", "ab");
  Both("large.bin", large, large);
  Both("large-changed.bin", large, largeChangedAtTheEnd);
  Both("curpatchinfo.dat", "1234", "5678");          // the launcher's own: never shipped
  Both("sub/curpatchinfo.dat", "1234", "5678");      // a game file of that name below the top
  Both("PatchInfo.ini", "[a]", "[b]");               // the launcher's, in any case
  temp_.Write("old/bin/gone.txt", "x");
  temp_.Write("new/新/檔案.txt", "new");
  packtest::WritePack(Old(), {{"UI\\SAME.PNG", "s"}, {"UI\\CHANGED.PNG", "old!"}, {"UI\\GONE.PNG", "g"}}, {0, 1, 2});
  packtest::WritePack(New(), {{"UI\\ADDED.PNG", "added"}, {"UI\\CHANGED.PNG", "new!"}, {"UI\\SAME.PNG", "s"}},
                      {2, 0, 1});

  std::uint64_t compared = 0;
  const TreeDiff diff = CompareTrees(Old(), New(), [&](std::uint64_t bytes) { compared += bytes; });

  EXPECT_EQ(Paths(diff.files), (std::vector<std::string>{"bin/changed.dat", "bin/grown.dat", "large-changed.bin",
                                                          "sub/curpatchinfo.dat", "新/檔案.txt (new)"}));
  EXPECT_EQ(diff.deletedFiles, std::vector<std::string>{"bin/gone.txt"});
  ASSERT_EQ(diff.entries.size(), 2u);
  EXPECT_EQ(diff.entries[0].name, "UI\\ADDED.PNG");
  EXPECT_TRUE(diff.entries[0].added);
  EXPECT_EQ(ContentOf(diff.entries[0]), "added");
  EXPECT_EQ(diff.entries[1].name, "UI\\CHANGED.PNG");
  EXPECT_FALSE(diff.entries[1].added);
  EXPECT_EQ(ContentOf(diff.entries[1]), "new!");
  EXPECT_EQ(diff.deletedEntries, std::vector<std::string>{"UI\\GONE.PNG"});
  EXPECT_GE(compared, 2 * large.size()) << "both large files were read to their ends";
}

TEST_F(TreeDiffTest, TreesWithoutPacksAndWithoutChangesGiveAnEmptyDiff) {
  Both("a.txt", "a", "a");
  Both("curpatchinfo.dat", "1", "2");
  const TreeDiff diff = CompareTrees(Old(), New(), {});
  EXPECT_TRUE(diff.empty());
  EXPECT_TRUE(diff.deletedFiles.empty());
  EXPECT_TRUE(diff.deletedEntries.empty());
}

// Read as it is, the entry would reach past the content file into whatever the read returns.
TEST_F(TreeDiffTest, APackEntryPastTheEndOfItsContentFileIsRefused) {
  Both("a.txt", "a", "a");
  packtest::WritePack(New(), {{"A.PNG", "content"}}, {0});
  temp_.Write("new/Datas.sac", "cut");
  try {
    CompareTrees(Old(), New(), {});
    ADD_FAILURE() << "not refused";
  } catch (const PublishError& e) {
    EXPECT_NE(std::string(e.what()).find("Datas.sai: an entry lies past the end of Datas.sac"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace publisher
