#include "pack/data_pack_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "support/file_holder.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

using packtest::NamedContent;
using packtest::ReadPack;
using packtest::RecordingListener;
using packtest::RunTool;
using packtest::SortedByName;
using pack::kPackModeBuild;
using pack::kPackModeUpdate;

class DataPackToolTest : public testsupport::Sandbox {
 protected:
  // The pack every update test starts from: names in the name area in one order, content in
  // another, so that a rewrite in name order is visible.
  void WriteOldPack() {
    packtest::WritePack("pack", {{"C.DAT", "ccc"}, {"A.DAT", "old-a"}, {"B.DAT", "old-b"}}, {2, 0, 1});
  }
  std::string PackBytes() { return Read("pack/Datas.sai") + "|" + Read("pack/Datas.sac"); }
};

TEST_F(DataPackToolTest, BuildPacksEveryFileUnderUpperCasedBackslashNames) {
  Write("src/b.txt", "bee");
  Write("src/sub/new.dat", "new!");
  Write("src/a/x.bin", std::string("\0\1\2", 3));
  Write("src/a/empty", "");
  Write("src/.hidden", "no");
  Write("src/.git/config", "no");
  Write("src/新/檔案.dat", "gbk");
  RecordingListener listener;
  ASSERT_EQ(RunTool(kPackModeBuild, "src", "out/pack", &listener), 1u);

  EXPECT_EQ(SortedByName(ReadPack("out/pack")),
            (std::vector<NamedContent>{{"A\\EMPTY", ""},
                                       {"A\\X.BIN", std::string("\0\1\2", 3)},
                                       {"B.TXT", "bee"},
                                       {"SUB\\NEW.DAT", "new!"},
                                       {"\xd0\xc2\\\x99\x6e\xb0\xb8.DAT", "gbk"}}));
  // Content in the order the directories were walked (each directory in name byte order).
  EXPECT_EQ(Read("out/pack/Datas.sac"), std::string("\0\1\2", 3) + "beenew!gbk");
  // Each file is named by the source directory and its name in the pack.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{
                                "status|Creating the file list.....|1", "begin|Begins|1|5",
                                "file|src/A\\EMPTY", "progress|0", "file|src/A\\X.BIN", "progress|3",
                                "file|src/B.TXT", "progress|3", "file|src/SUB\\NEW.DAT", "progress|4",
                                "file|src/\xd0\xc2\\\x99\x6e\xb0\xb8.DAT", "progress|3", "end|Done|1"}));
  EXPECT_FALSE(Exists("out/pack/Tmp.sac"));
  EXPECT_FALSE(Exists("out/pack/Tmp.sai"));
}

#ifdef _WIN32
LINUX_ONLY_TEST_F(DataPackToolTest, LinksBackUpTheTreeAreNotWalkedAgain,
    "symbolic links need an administrator's right on Windows")
#else
TEST_F(DataPackToolTest, LinksBackUpTheTreeAreNotWalkedAgain) {
  Write("src/sub/f.dat", "f");
  std::filesystem::create_directory_symlink("..", "src/sub/up");  // back to src
  std::filesystem::create_directory_symlink(".", "src/sub/self");
  Write("elsewhere/g.dat", "g");
  std::filesystem::create_directory_symlink("../elsewhere", "src/linked");  // an ordinary linked folder
  std::vector<std::string> names;
  for (const pack::ListedFile& file : pack::ListFilesRecursive("src")) names.push_back(file.name);
  EXPECT_EQ(names, (std::vector<std::string>{"LINKED\\G.DAT", "SUB\\F.DAT"}));
}
#endif

TEST_F(DataPackToolTest, UpdateReplacesAddsAndCarriesOverInNameOrder) {
  WriteOldPack();
  Write("src/b.dat", "new-b");
  Write("src/d/e.dat", "eee");
  RecordingListener listener;
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack", &listener), 1u);

  EXPECT_EQ(SortedByName(ReadPack("pack")),
            (std::vector<NamedContent>{{"A.DAT", "old-a"}, {"B.DAT", "new-b"}, {"C.DAT", "ccc"}, {"D\\E.DAT", "eee"}}));
  EXPECT_EQ(Read("pack/Datas.sac"), "old-anew-bcccee" "e");
  EXPECT_EQ(listener.calls, (std::vector<std::string>{
                                "status|Creating the file list|1", "begin|Begins|1|4",
                                "file|Transfering fileA.DAT", "progress|5", "file|UpdatingB.DAT", "progress|5",
                                "file|Transfering fileC.DAT", "progress|3", "file|UpdatingD\\E.DAT", "progress|3",
                                "end|Done|1"}));
  // The replaced name keeps its place in the name area; the new one is appended.
  pack::PackIndex index;
  std::optional<platform::File> file = platform::File::Open("pack/Datas.sai", platform::File::Mode::Read);
  ASSERT_TRUE(file && index.Read(*file));
  EXPECT_EQ(index.nameArea(), std::string("C.DAT\0A.DAT\0B.DAT\0D\\E.DAT\0", 26));
}

// A damaged index with an entry whose name offset lies beyond the name area: the names the
// update appends must not give that entry a name, or it would shadow the merged file.
TEST_F(DataPackToolTest, UpdateOfAnIndexWithANamelessEntryMergesTheFileReadably) {
  pack::PackIndex damaged;
  damaged.AddEntry("A.DAT", pack::PackNameHash("A.DAT"));
  damaged.entries()[0].size = 5;
  damaged.entries().push_back({pack::PackNameHash("B.DAT"), 3, 5, 6});  // offset 6: at the end of "A.DAT\0"
  Write("pack/Datas.sai", damaged.Serialize());
  Write("pack/Datas.sac", "old-aXYZ");
  Write("src/b.dat", "new-b");
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack"), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")), (std::vector<NamedContent>{{"A.DAT", "old-a"}, {"B.DAT", "new-b"}}));
}

TEST_F(DataPackToolTest, UpdateMatchesNamesAfterUpperCasingAndPacksDuplicatesOnce) {
  WriteOldPack();
  Write("src/a.dat", "lower");
  Write("src/A.DAT", "upper");  // the same pack name: the first in byte order wins
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack"), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")),
            (std::vector<NamedContent>{{"A.DAT", "upper"}, {"B.DAT", "old-b"}, {"C.DAT", "ccc"}}));
}

// Folders and pack files are found as Windows finds them: a game's "DATAS.SAI" is its index,
// and the staging folder given as "datas" is an existing "Datas". The files keep their names.
TEST_F(DataPackToolTest, FoldersAndPackFilesAreFoundWithoutRegardToCase) {
  packtest::WritePack("Game", {{"A.DAT", "old-a"}, {"B.DAT", "old-b"}}, {0, 1});
  platform::RenameFile("Game/Datas.sai", "Game/DATAS.SAI");
  platform::RenameFile("Game/Datas.sac", "Game/datas.sac");
  Write("Game/Datas/Sub/New.dat", "new");
  Write("Game/Datas/b.DAT", "new-b");
  RecordingListener listener;
  ASSERT_EQ(RunTool(kPackModeUpdate, "game/datas", "GAME", &listener), 1u) << listener.calls.back();

#ifndef _WIN32
  // The replaced pack files keep the names they had. (On Windows a replaced file takes the name
  // the replacing call gives, whatever the case of the one before.)
  const auto entries = platform::ListDirectory("Game");
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"DATAS.SAI", "Datas", "datas.sac"}));
  platform::RenameFile("Game/DATAS.SAI", "Game/Datas.sai");
  platform::RenameFile("Game/datas.sac", "Game/Datas.sac");
#endif
  EXPECT_EQ(SortedByName(ReadPack("Game")),
            (std::vector<NamedContent>{{"A.DAT", "old-a"}, {"B.DAT", "new-b"}, {"SUB\\NEW.DAT", "new"}}));
  EXPECT_EQ(listener.calls[6], "file|UpdatingSUB\\NEW.DAT");
}

TEST_F(DataPackToolTest, FileVanishedBeforeTheCopyLeavesAnEmptyEntry) {
  WriteOldPack();
  Write("src/gone.dat", "soon gone");
  Write("src/kept.dat", "kept");
  RecordingListener listener;
  listener.onCall = [](const std::string& call) {
    if (call.starts_with("begin|")) platform::EraseFile("src/gone.dat");
  };
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack", &listener), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")),
            (std::vector<NamedContent>{{"A.DAT", "old-a"}, {"B.DAT", "old-b"}, {"C.DAT", "ccc"}, {"GONE.DAT", ""},
                                       {"KEPT.DAT", "kept"}}));
  const std::vector<std::string> tail(listener.calls.end() - 4, listener.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"file|UpdatingGONE.DAT", "file|UpdatingKEPT.DAT", "progress|4",
                                            "end|Done|1"}));
}

TEST_F(DataPackToolTest, MissingOrEmptySourceLeavesThePackAlone) {
  WriteOldPack();
  const std::string before = PackBytes();
  RecordingListener missing;
  EXPECT_EQ(RunTool(kPackModeUpdate, "no-such-dir", "pack", &missing), 1u);
  EXPECT_EQ(missing.calls, std::vector<std::string>{"end|Done|1"});

  Write("src/.only-hidden", "x");
  platform::MakeDirectory("src/empty");
  RecordingListener empty;
  EXPECT_EQ(RunTool(kPackModeUpdate, "src", "pack", &empty), 1u);
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"status|Creating the file list|1", "end|Done|1"}));
  EXPECT_EQ(PackBytes(), before);
  EXPECT_FALSE(Exists("pack/Tmp.sac"));
  EXPECT_FALSE(Exists("pack/Tmp.sai"));
}

TEST_F(DataPackToolTest, LargeFilesAreCopiedWhole) {
  std::string big(3 * (1 << 20) + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 7);
  Write("src/big.bin", big);
  Write("src/small.txt", "s");
  ASSERT_EQ(RunTool(kPackModeBuild, "src", "pack"), 1u);
  Write("more/small.txt", "t");
  ASSERT_EQ(RunTool(kPackModeUpdate, "more", "pack"), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")), (std::vector<NamedContent>{{"BIG.BIN", big}, {"SMALL.TXT", "t"}}));
}

TEST_F(DataPackToolTest, ReadOnlyPackFilesAreReplaced) {
  WriteOldPack();
  platform::SetReadOnly("pack/Datas.sai");
  platform::SetReadOnly("pack/Datas.sac");
  Write("src/a.dat", "fresh");
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack"), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")),
            (std::vector<NamedContent>{{"A.DAT", "fresh"}, {"B.DAT", "old-b"}, {"C.DAT", "ccc"}}));
}

// Each error is reported once, through the slot of its phase, the result is 0 and the pack
// files are untouched.
struct ErrorCase {
  const char* what;
  std::uint32_t mode;
  std::string lastCall;
};

class DataPackToolErrorTest : public DataPackToolTest {
 protected:
  void Check(const ErrorCase& c) {
    SCOPED_TRACE(c.what);
    const std::string before = PackBytes();
    RecordingListener listener;
    EXPECT_EQ(RunTool(c.mode, "src", "pack", &listener), 0u);
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ(listener.calls.back(), c.lastCall);
    for (std::size_t i = 0; i + 1 < listener.calls.size(); ++i) {
      EXPECT_EQ(listener.calls[i].find("Error"), std::string::npos) << listener.calls[i];
    }
    EXPECT_EQ(PackBytes(), before);
    for (const char* temporary : {"pack/Tmp.sai", "pack/Tmp.sac"}) {
      EXPECT_NE(platform::KindOf(temporary), platform::EntryKind::kFile) << temporary << " left behind";
    }
  }
};

TEST_F(DataPackToolErrorTest, DirectoryChecks) {
  Write("src", "a file, not a directory");
  Check({"update, source is a file", kPackModeUpdate, "status|Error:data is not path[src/]|0"});
  Check({"build, source is a file", kPackModeBuild, "status|Error:data can not be path[src/]|0"});
  platform::EraseFile("src");
  Check({"build, no source", kPackModeBuild, "status|Error:data path not existed[src/]|0"});
  Write("src/a.dat", "a");
  Write("pack", "a file where the pack directory should be");
  Check({"build, pack directory cannot be made", kPackModeBuild, "status|Error: creating path failed[pack/]|0"});
}

TEST_F(DataPackToolTest, FolderOfTheNewContentFileThatCannotBeMadeNamesTheFile) {
  Write("src/a.dat", "a");
  RecordingListener listener;
  listener.onCall = [this](const std::string& call) {
    if (!call.starts_with("begin|")) return;
    platform::EraseEmptyDirectory("pack");
    Write("pack", "a file where the pack directory was");
  };
  EXPECT_EQ(RunTool(kPackModeBuild, "src", "pack", &listener), 0u);
  EXPECT_EQ(listener.calls.back(), "status|Error: creating path failed[pack/Tmp.sac]|0");
}

TEST_F(DataPackToolErrorTest, IndexReading) {
  Write("src/a.dat", "a");
  platform::MakeDirectory("pack");
  Check({"no index", kPackModeUpdate, "begin|Error: opening index file failed[pack/Datas.sai]|0|0"});
  // Counts and name area larger than the file: an error, not a read past the end.
  Write("pack/Datas.sai", std::string("QRN\0\x09\0\0\0\x40\0\0\0\0\0\0\0", 16) + std::string(40, 'x'));
  Write("pack/Datas.sac", "content");
  Check({"damaged index", kPackModeUpdate, "begin|Error: opening index file failed[pack/Datas.sai]|0|0"});
}

// What the patcher staged is merged only when every name is one Windows holds too: a file that a
// Windows player's pack would miss is missing from none, and the pack stays as it was. (Windows
// itself never lets such a name be made.)
#ifdef _WIN32
LINUX_ONLY_TEST_F(DataPackToolErrorTest, StagedNamesWindowsCannotHoldAreNotMerged,
    "Windows makes no file of such a name, so there is none to stage")
#else
TEST_F(DataPackToolErrorTest, StagedNamesWindowsCannotHoldAreNotMerged) {
  WriteOldPack();
  Write("src/good.dat", "good");
  const std::pair<const char*, const char*> cases[] = {
      {"src/TRAIL.", "begin|Error: a name players' systems cannot hold[TRAIL.]: \"TRAIL.\" ends in a dot"},
      {"src/ui/nul.png", "begin|Error: a name players' systems cannot hold[UI\\NUL.PNG]: \"nul.png\" is the device NUL"},
      {"src/a?b", "begin|Error: a name players' systems cannot hold[A?B]: \"a?b\" holds \"?\""},
  };
  for (const auto& [file, call] : cases) {
    SCOPED_TRACE(file);
    Write(file, "bad");
    const std::string before = PackBytes();
    RecordingListener listener;
    EXPECT_EQ(RunTool(kPackModeUpdate, "src", "pack", &listener), 0u);
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_TRUE(listener.calls.back().starts_with(call)) << listener.calls.back();
    EXPECT_EQ(PackBytes(), before);
    platform::EraseFile(platform::PathFromUtf8(file));
  }
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack"), 1u);
}
#endif

TEST_F(DataPackToolErrorTest, CopyAndIndexWriting) {
  Write("src/a.dat", "a");
  platform::MakeDirectory("pack");
  Write("pack/Datas.sai", std::string("QRN\0", 4) + std::string(12, '\0'));
  Check({"no content file", kPackModeUpdate, "end|Error:opening data file failed[pack/Datas.sac]|0"});

  WriteOldPack();
  platform::MakeDirectory("pack/Tmp.sac");
  Check({"update, Tmp.sac cannot be made", kPackModeUpdate, "end|Error: creating target file failed[pack/Tmp.sac]|0"});
  Check({"build, Tmp.sac cannot be made", kPackModeBuild, "end|Error: creating file failed[pack/Tmp.sac]|0"});
  platform::EraseEmptyDirectory("pack/Tmp.sac");

  platform::MakeDirectory("pack/Tmp.sai");
  Write("pack/Tmp.sac", "stale");
  Check({"Tmp.sai cannot be made", kPackModeUpdate, "end|Error: creating index file failed[]|0"});
  platform::EraseEmptyDirectory("pack/Tmp.sai");

  // An entry that lies past the end of the content file: nothing unread is stored.
  packtest::WritePack("pack", {{"A.DAT", "old-a"}, {"Z.DAT", "zz"}}, {0, 1});
  Write("pack/Datas.sac", "old-a");
  Write("src/a.dat", "new");
  Check({"damaged content", kPackModeUpdate, "end|Error: file read-in failed[Z.DAT]|0"});
}

#ifdef _WIN32
// The game (or a tool reading the pack) holds Datas.sai: the update waits for it. Let go, the
// update goes through; held for good, the run fails naming the file, the pack stays as it was and
// nothing of the run is left beside it.
TEST_F(DataPackToolErrorTest, APackFileAnotherProgramHoldsIsWaitedForAndThenNamed) {
  Write("src/a.dat", "fresh");
  WriteOldPack();
  {
    testsupport::FileHolder holder(dir() / "pack" / "Datas.sai");
    ASSERT_TRUE(holder.Holding());
    Check({"held for good", kPackModeUpdate, "end|Error: another program is using the file[pack/Datas.sai]|0"});
  }
  testsupport::FileHolder holder(dir() / "pack" / "Datas.sai");
  holder.ReleaseLater(std::chrono::milliseconds(1000));
  EXPECT_EQ(RunTool(kPackModeUpdate, "src", "pack"), 1u);
  EXPECT_EQ(SortedByName(ReadPack("pack")),
            (std::vector<NamedContent>{{"A.DAT", "fresh"}, {"B.DAT", "old-b"}, {"C.DAT", "ccc"}}));
}
#endif

// The kept entries of the old pack are copied in runs of neighbours; each is still reported on its
// own, and a run cut short by a damaged content file fails on the first entry it could not read.
TEST_F(DataPackToolErrorTest, KeptEntriesAreCopiedInRunsAndReportedOneByOne) {
  const std::vector<NamedContent> files = {{"A.DAT", "aaaa"}, {"B.DAT", "bb"}, {"C.DAT", "c"},
                                           {"D.DAT", "ddddd"}, {"E.DAT", "eee"}, {"F.DAT", "ffffff"}};
  // The content in index order, so that every kept entry neighbours the next one.
  packtest::WritePack("pack", files, {0, 1, 2, 3, 4, 5});
  std::vector<std::size_t> indexOrder;
  for (const NamedContent& entry : ReadPack("pack")) {
    indexOrder.push_back(static_cast<std::size_t>(
        std::find_if(files.begin(), files.end(), [&](const NamedContent& f) { return f.first == entry.first; }) -
        files.begin()));
  }
  ASSERT_EQ(indexOrder.size(), files.size());
  packtest::WritePack("pack", files, indexOrder);
  const std::string replaced = files[indexOrder[3]].first;  // splits the kept entries in two runs
  Write(platform::PathFromUtf8("src/" + replaced), "new");
  const std::string oldPack = PackBytes();

  RecordingListener listener;
  ASSERT_EQ(RunTool(kPackModeUpdate, "src", "pack", &listener), 1u);
  std::vector<NamedContent> expected = files;
  for (NamedContent& file : expected) {
    if (file.first == replaced) file.second = "new";
  }
  EXPECT_EQ(SortedByName(ReadPack("pack")), expected);
  std::vector<std::string> reports;
  for (std::size_t i : indexOrder) {
    const NamedContent& file = files[i];
    const bool kept = file.first != replaced;
    reports.push_back(std::string("file|") + (kept ? "Transfering file" : "Updating") + file.first);
    reports.push_back("progress|" + std::to_string(kept ? file.second.size() : 3));
  }
  EXPECT_EQ(std::vector<std::string>(listener.calls.begin() + 2, listener.calls.end() - 1), reports);

  // The old pack again, its content cut inside the entry after the replaced one.
  std::string oldContent = oldPack.substr(oldPack.find('|') + 1);
  std::size_t cut = 0;
  for (std::size_t k = 0; k < 4; ++k) cut += files[indexOrder[k]].second.size();
  packtest::WritePack("pack", files, indexOrder);
  Write("pack/Datas.sac", oldContent.substr(0, cut + 1));
  Check({"content cut inside a run", kPackModeUpdate,
         "end|Error: file read-in failed[" + files[indexOrder[4]].first + "]|0"});
}

// A source file that cannot be copied is named by the source directory and its name in the pack.
TEST_F(DataPackToolErrorTest, SourceFileBeyondThePackLimitIsNamedByItsPackName) {
  WriteOldPack();
  Write("src/sub/huge.bin", "");
  std::filesystem::resize_file(dir() / "src" / "sub" / "huge.bin", 0x100000000ull);  // sparse: no disk used
  Check({"update", kPackModeUpdate, "end|Error: file read-in failed[src/SUB\\HUGE.BIN]|0"});
  Check({"build", kPackModeBuild, "end|Error: file read-in failed[src/SUB\\HUGE.BIN]|0"});
}

TEST_F(DataPackToolTest, ModesOtherThanBuildAndUpdateDoNothing) {
  Write("src/a.dat", "a");
  RecordingListener listener;
  EXPECT_EQ(RunTool(1, "src", "pack", &listener), 1u);
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_FALSE(Exists("pack"));
}

}  // namespace
