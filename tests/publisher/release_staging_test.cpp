// A release interrupted in the middle of its commit, as the next run on the tree finds it: the
// staging folder with its journal, the staged files not yet moved and the files kept aside. The
// journal is the contract between one run and the next, so its states are written here by hand.
#include "publisher/release_staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/path_text.h"
#include "publisher/publish_error.h"
#include "support/sandbox.h"

namespace publisher {
namespace {

using Files = std::map<std::string, std::string>;  // name below the tree -> content

Files TreeFiles(const platform::Path& root) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = platform::PathToUtf8(entry.path().lexically_relative(root));
    std::replace(name.begin(), name.end(), '\\', '/');
    files[name] = platform::ReadWholeFile(entry.path()).value_or("");
  }
  return files;
}

TEST(ReleaseStaging, TheNextRunFinishesOrUndoesTheCommitTheJournalDescribes) {
  const struct {
    const char* name;
    const char* journal;  // empty: none
    Files before;         // the tree, the staging folder included
    Files after;          // the tree once recovered
    const char* said;
  } cases[] = {
      {"killed while moving in: the files still staged go in",
       "autopatch-release-journal 1\nstate commit\nfile 1 a.dat\nfile 0 sub/b.dat\nfile 1 patchinfo.pfo\n",
       {{"a.dat", "new a"},  // moved before the kill, its old copy kept aside
        {"patchinfo.pfo", "old list"},
        {".release-staging/old/0", "old a"},
        {".release-staging/new/sub/b.dat", "new b"},
        {".release-staging/new/patchinfo.pfo", "new list"}},
       {{"a.dat", "new a"}, {"sub/b.dat", "new b"}, {"patchinfo.pfo", "new list"}},
       "finished an interrupted release: 2 files put in place"},
      {"killed while undoing a failed commit: every earlier file comes back, every new one goes",
       "autopatch-release-journal 1\nstate rollback\nfile 1 a.dat\nfile 0 sub/b.dat\nfile 1 patchinfo.pfo\n",
       {{"a.dat", "new a"},
        {"sub/b.dat", "new b"},
        {"patchinfo.pfo", "old list"},  // never replaced: the commit failed before it
        {".release-staging/old/0", "old a"},
        {".release-staging/new/patchinfo.pfo", "new list"}},
       {{"a.dat", "old a"}, {"patchinfo.pfo", "old list"}},
       "rolled back an interrupted release: 2 files restored"},
      {"killed before the commit: only the staging folder goes",
       "",
       {{"a.dat", "old a"}, {".release-staging/new/a.dat", "new a"}},
       {{"a.dat", "old a"}},
       "removed the staging folder of an interrupted release; no files were being moved into the tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    for (const auto& [name, content] : c.before) temp.Write(name.c_str(), content);
    if (*c.journal) temp.Write(".release-staging/journal", c.journal);
    EXPECT_EQ(RecoverInterruptedRelease(temp.path()), c.said);
    EXPECT_EQ(TreeFiles(temp.path()), c.after);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / kStagingFolderName));
    EXPECT_EQ(RecoverInterruptedRelease(temp.path()), "") << "nothing more to do";
  }
}

// A journal that cannot be read says nothing about which files are new: the tree and the files
// kept aside stay as they are for the publisher to put right.
TEST(ReleaseStaging, ADamagedJournalLeavesEverythingWhereItIs) {
  for (const char* journal : {"autopatch-release-journal 1\nstate commit\nfile 1 a.dat", "autopatch-release-journal 2\n",
                              "autopatch-release-journal 1\nfile 1 a.dat\n", "autopatch-release-journal 1\nstate commit\nfile 2 a.dat\n"}) {
    SCOPED_TRACE(journal);
    testsupport::TempDir temp;
    temp.Write("a.dat", "new a");
    temp.Write(".release-staging/old/0", "old a");
    temp.Write(".release-staging/journal", journal);
    const Files before = TreeFiles(temp.path());
    try {
      RecoverInterruptedRelease(temp.path());
      ADD_FAILURE() << "recovered from a damaged journal";
    } catch (const PublishError& e) {
      EXPECT_NE(std::string(e.what()).find("journal: damaged; put the tree right by hand"), std::string::npos) << e.what();
    }
    EXPECT_EQ(TreeFiles(temp.path()), before);
  }
}

}  // namespace
}  // namespace publisher
