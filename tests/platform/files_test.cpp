#include "platform/files.h"
#include "platform/failure.h"
#include "platform/name_case_cache.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>

#include "support/file_holder.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

using namespace platform;

class FilesTest : public testsupport::Sandbox {};

TEST_F(FilesTest, ReadOnlyFileResistsDeleteUntilMadeWritable) {
  Write("ro.dat", "x");
  ASSERT_TRUE(SetReadOnly("ro.dat"));
  EXPECT_TRUE(IsReadOnly("ro.dat"));
  EXPECT_FALSE(EraseFile("ro.dat"));
  EXPECT_TRUE(Exists("ro.dat"));
  MakeWritable("ro.dat");
  EXPECT_FALSE(IsReadOnly("ro.dat"));
  EXPECT_TRUE(EraseFile("ro.dat"));
  EXPECT_FALSE(Exists("ro.dat"));
  EXPECT_FALSE(EraseFile("ro.dat"));
}

#ifdef _WIN32
LINUX_ONLY_TEST_F(FilesTest, KindsAreSeenAndTreesRemovedWithoutFollowingLinks,
                  "symbolic links need an administrator on Windows, and FIFOs do not exist there")

// Read-only files are Windows' own: a tree that holds them is removed whole.
TEST_F(FilesTest, TreesWithReadOnlyFilesAreRemovedWhole) {
  Write("tree/a/b.txt", "b");
  Write("tree/c.txt", "c");
  ASSERT_TRUE(SetReadOnly(dir() / "tree" / "a" / "b.txt"));
  EXPECT_EQ(KindOf(dir() / "tree"), EntryKind::kDirectory);
  EXPECT_EQ(KindOf(dir() / "tree" / "c.txt"), EntryKind::kFile);
  EXPECT_TRUE(RemoveTreeNoFollow(dir() / "tree"));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_TRUE(RemoveTreeNoFollow(dir() / "never-there"));
}

#else
// A publisher's tree may hold links to anything: they are seen as links, and removing a tree
// removes them, never what they point at.
TEST_F(FilesTest, KindsAreSeenAndTreesRemovedWithoutFollowingLinks) {
  namespace fs = std::filesystem;
  Write("outside/keep.txt", "keep");
  Write("tree/a/b.txt", "b");
  Write("tree/a/read-only.txt", "r");
  ASSERT_TRUE(SetReadOnly(dir() / "tree" / "a" / "read-only.txt"));
  fs::create_directory_symlink(dir() / "outside", dir() / "tree" / "a" / "folder-link");
  fs::create_symlink(dir() / "outside" / "keep.txt", dir() / "tree" / "file-link");
  ASSERT_EQ(::mkfifo((dir() / "tree" / "pipe").c_str(), 0600), 0);
  const struct {
    const char* path;
    EntryKind kind;
  } kinds[] = {{"tree", EntryKind::kDirectory},       {"tree/a/b.txt", EntryKind::kFile},
               {"tree/a/folder-link", EntryKind::kLink}, {"tree/file-link", EntryKind::kLink},
               {"tree/pipe", EntryKind::kSpecial},     {"tree/none", EntryKind::kMissing}};
  for (const auto& c : kinds) EXPECT_EQ(KindOf(dir() / c.path), c.kind) << c.path;

  EXPECT_TRUE(RemoveTreeNoFollow(dir() / "tree"));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  // A link given as the tree is removed itself, never emptied through.
  fs::create_directory_symlink(dir() / "outside", dir() / "link");
  EXPECT_TRUE(RemoveTreeNoFollow(dir() / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "link")));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  EXPECT_TRUE(RemoveTreeNoFollow(dir() / "never-there"));
}

#endif

TEST_F(FilesTest, RenameRefusesAnExistingTargetWhileReplaceOverwrites) {
  Write("a", "A");
  Write("b", "B");
  EXPECT_FALSE(RenameFile("a", "b"));
  EXPECT_EQ(Read("b"), "B");
  EXPECT_TRUE(RenameReplacing("a", "b"));
  EXPECT_EQ(Read("b"), "A");
  EXPECT_FALSE(Exists("a"));
  EXPECT_TRUE(RenameFile("b", "c"));
  EXPECT_EQ(Read("c"), "A");
}

TEST_F(FilesTest, CopyHonoursFailIfExistsAndReadOnlyTargets) {
  Write("src", "new");
  Write("dst", "old");
  EXPECT_FALSE(DuplicateFile("src", "dst", true));
  EXPECT_EQ(Read("dst"), "old");
  ASSERT_TRUE(SetReadOnly("dst"));
  EXPECT_FALSE(DuplicateFile("src", "dst", false));
  MakeWritable("dst");
  EXPECT_TRUE(DuplicateFile("src", "dst", false));
  EXPECT_EQ(Read("dst"), "new");
  EXPECT_FALSE(DuplicateFile("missing", "other", false));
}

TEST_F(FilesTest, CopyOntoItselfFailsAndKeepsTheFile) {
  Write("self", "content");
  std::filesystem::create_hard_link(dir() / "self", dir() / "link");
  for (const char* target : {"self", "./self", "link"}) {
    EXPECT_FALSE(DuplicateFile("self", target, false)) << target;
    EXPECT_EQ(Read("self"), "content") << target;
  }
}

// A replacing write keeps what the system records about the file: Windows' read-only attribute,
// elsewhere its permissions.
TEST_F(FilesTest, ReplacingWriteKeepsPermissionsAndLeavesNoTemporary) {
  Write("list.dat", "old");
#ifdef _WIN32
  ASSERT_TRUE(SetReadOnly(dir() / "list.dat"));
#else
  const std::filesystem::perms privateFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(dir() / "list.dat", privateFile);
#endif
  ASSERT_TRUE(WriteFileReplacing("list.dat", "new"));
  EXPECT_EQ(Read("list.dat"), "new");
#ifdef _WIN32
  EXPECT_TRUE(IsReadOnly(dir() / "list.dat"));
  MakeWritable(dir() / "list.dat");
#else
  EXPECT_EQ(std::filesystem::status(dir() / "list.dat").permissions(), privateFile);
#endif
  ASSERT_TRUE(WriteFileReplacing("fresh.dat", "made"));
  EXPECT_EQ(Read("fresh.dat"), "made");
  EXPECT_FALSE(WriteFileReplacing("missing/x.dat", "lost"));
  auto entries = ListDirectory(dir());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "a temporary file was left behind";
}

#ifdef _WIN32
// Windows' rule: a file another program holds cannot be replaced or deleted. A rename, a
// replacing write and a delete wait while it is held, and go through once it is let go.
TEST_F(FilesTest, WhatAnotherProgramHoldsIsWaitedForUntilLetGo) {
  struct Case {
    const char* name;
    bool (*operation)();
    const char* held;
    const char* afterwards;  // the held file's content then; nullptr: gone
  };
  const Case cases[] = {
      {"a rename onto it", [] { return RenameReplacing("new.dat", "held.dat"); }, "held.dat", "new"},
      {"a rename of it", [] { return RenameReplacing("held.dat", "moved.dat"); }, "held.dat", nullptr},
      {"a replacing write", [] { return WriteFileReplacing("held.dat", "written"); }, "held.dat", "written"},
      {"a delete", [] { return EraseFile("held.dat"); }, "held.dat", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("held.dat", "old");
    Write("new.dat", "new");
    testsupport::FileHolder holder(dir() / c.held);
    ASSERT_TRUE(holder.Holding());
    EXPECT_TRUE(HeldByAnotherProgram(dir() / c.held));
    holder.ReleaseLater(std::chrono::milliseconds(1000));
    EXPECT_TRUE(c.operation());
    if (c.afterwards) {
      EXPECT_EQ(Read("held.dat"), c.afterwards);
    } else {
      EXPECT_FALSE(Exists("held.dat"));
    }
  }
}

// Held for good: the rename fails once the time is up, changes nothing, leaves nothing behind,
// and the failure names the file that is held.
TEST_F(FilesTest, AFileHeldForGoodFailsTheRenameNamingIt) {
  Write("held.dat", "old");
  Write("new.dat", "new");
  testsupport::FileHolder holder(dir() / "held.dat");
  ASSERT_TRUE(holder.Holding());
  EXPECT_FALSE(RenameReplacing("new.dat", "held.dat"));
  const std::error_code error = LastSystemError();
  EXPECT_EQ(HeldFileOf(error, {dir() / "held.dat", dir() / "new.dat"}), dir() / "held.dat");
  EXPECT_EQ(Read("held.dat"), "old");
  EXPECT_EQ(Read("new.dat"), "new");
  auto entries = ListDirectory(dir());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "a temporary file was left behind";
  holder.Release();
  EXPECT_FALSE(HeldByAnotherProgram(dir() / "held.dat"));
  EXPECT_TRUE(RenameReplacing("new.dat", "held.dat"));
  EXPECT_EQ(Read("held.dat"), "new");
}
#else
// Linux lets an open file be replaced and deleted: nothing waits, and no failure is put down to
// another program.
TEST_F(FilesTest, AnOpenFileIsReplacedAndDeletedAtOnce) {
  Write("open.dat", "old");
  Write("new.dat", "new");
  auto open = File::Open("open.dat", File::Mode::Read);
  ASSERT_TRUE(open);
  EXPECT_FALSE(HeldByAnotherProgram(dir() / "open.dat"));
  EXPECT_TRUE(WaitWhileHeld(dir() / "open.dat"));
  EXPECT_TRUE(RenameReplacing("new.dat", "open.dat"));
  EXPECT_TRUE(EraseFile("open.dat"));
  EXPECT_EQ(HeldFileOf(std::make_error_code(std::errc::permission_denied), {dir() / "open.dat"}), std::nullopt);
}
#endif

TEST_F(FilesTest, EnumeratesOneDirectoryWithUtf8Names) {
  Write("电信/a.ini", "");
  Write("b.dat", "");
  ASSERT_TRUE(MakeDirectory("empty"));
  EXPECT_TRUE(MakeDirectory("empty"));  // existing is no error
  auto entries = ListDirectory(dir());
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& l, auto& r) { return l.name < r.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "b.dat");
  EXPECT_FALSE((*entries)[0].isDirectory);
  EXPECT_EQ((*entries)[1].name, "empty");
  EXPECT_EQ((*entries)[2].name, "电信");
  EXPECT_TRUE((*entries)[2].isDirectory);
  EXPECT_FALSE(ListDirectory(dir() / "none"));
  EXPECT_FALSE(EraseEmptyDirectory(PathFromUtf8("电信")));  // not empty
  EXPECT_TRUE(EraseEmptyDirectory("empty"));
}

TEST_F(FilesTest, WidePathsAcceptBothSeparators) {
  EXPECT_EQ(PathFromWide(u"datas\\新\\a.dat"), PathFromUtf8("datas/新/a.dat"));
  EXPECT_EQ(PathToWide(PathFromUtf8("datas/新")), u"datas/新");
  ASSERT_TRUE(MakeDirectoryPath(PathFromWide(u"x\\y\\z")));
  EXPECT_TRUE(IsDirectory("x/y/z"));
}

#ifdef _WIN32
// The file system itself finds names without regard to case: a name is used as it is asked.
TEST_F(FilesTest, NamesResolveToExistingEntriesWithoutRegardToCase) {
  Write("Data/Sub/x.DAT", "x");
  Write(PathFromUtf8("新/文件.Dat"), "f");
  for (const char* asked : {"Data/Sub/x.DAT", "data/sub/X.dat", "DATA/SUB/x.dat"}) {
    EXPECT_EQ(ResolveNameCase(PathFromUtf8(asked)), PathFromUtf8(asked)) << asked;
    EXPECT_EQ(ReadWholeFile(dir() / PathFromUtf8(asked)), "x") << asked;
  }
  EXPECT_EQ(ReadWholeFile(dir() / PathFromUtf8("新/文件.DAT")), "f");
}

LINUX_ONLY_TEST_F(FilesTest, KeptFolderNamesFollowTheFileFunctions,
                  "folders are listed and their names kept only where the file system tells case apart")

#else
TEST_F(FilesTest, NamesResolveToExistingEntriesWithoutRegardToCase) {
  Write("Data/Sub/x.DAT", "");
  Write("data2/b.dat", "");
  Write("twins/File.txt", "");
  Write("twins/file.TXT", "");
  Write("新/文件.Dat", "");
  std::filesystem::create_symlink("nowhere", dir() / "Dangling");
  struct Case {
    const char* asked;
    const char* found;
  };
  const Case cases[] = {
      {"Data/Sub/x.DAT", "Data/Sub/x.DAT"},          // exact
      {"data/sub/X.dat", "Data/Sub/x.DAT"},          // every component
      {"DATA/SUB/New.dat", "Data/Sub/New.dat"},      // a new file keeps its name
      {"data/NewDir/Deep/a.b", "Data/NewDir/Deep/a.b"},  // below a new folder nothing is searched
      {"DATA2/B.DAT", "data2/b.dat"},                // no confusion with a name sharing a prefix
      {"twins/FILE.txt", "twins/File.txt"},          // several match: the first in byte order
      {"twins/file.TXT", "twins/file.TXT"},          // an exact match wins over that
      {"新/文件.DAT", "新/文件.Dat"},                 // other characters compare exactly
      {"dangling", "Dangling"},                      // a link that leads nowhere is an entry too
      {"data/./SUB/../sub/x.dat", "Data/./Sub/../Sub/x.DAT"},
      {"Data/Sub/", "Data/Sub/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveNameCase(PathFromUtf8(c.asked)), PathFromUtf8(c.found)) << c.asked;
    EXPECT_EQ(ResolveNameCase(dir() / PathFromUtf8(c.asked)), dir() / PathFromUtf8(c.found)) << c.asked;
  }
  // The same answers from folders listed once, asked by both spellings of each folder.
  NameCaseScope scope;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      EXPECT_EQ(ResolveNameCase(PathFromUtf8(c.asked)), PathFromUtf8(c.found)) << c.asked << " with kept folders";
      EXPECT_EQ(ResolveNameCase(dir() / PathFromUtf8(c.asked)), dir() / PathFromUtf8(c.found)) << c.asked << " with kept folders";
    }
  }
}

// Within a scope a folder is listed once; what the file functions create, rename and delete
// after that resolves as a fresh listing would show it.
TEST_F(FilesTest, KeptFolderNamesFollowTheFileFunctions) {
  Write("Data/Old.dat", "");
  Write("Data/Gone.dat", "");
  Write("Data/Source.dat", "s");
  Write("Empty/Inner/x", "");
  NameCaseScope scope;
  ASSERT_EQ(ResolveNameCase("data/old.DAT"), Path("Data/Old.dat"));  // lists the folders
  ASSERT_EQ(ResolveNameCase("empty/inner/X"), Path("Empty/Inner/x"));

  ASSERT_TRUE(File::Open("Data/Created.dat", File::Mode::Create));
  ASSERT_TRUE(MakeDirectoryPath("Data/Made/Deeper"));
  ASSERT_TRUE(MakeDirectory("Data/Single"));
  ASSERT_TRUE(RenameFile("Data/Old.dat", "Data/Renamed.dat"));
  ASSERT_TRUE(EraseFile("Data/Gone.dat"));
  ASSERT_TRUE(DuplicateFile("Data/Source.dat", "Data/Copied.dat", true));
  ASSERT_TRUE(WriteFileReplacing("Data/Written.dat", "w"));
  ASSERT_TRUE(WriteNewPrivateFile("Data/Private.dat", "p"));
  // A folder removed and made again (perhaps with the same inode) has only its new names.
  ASSERT_TRUE(EraseFile("Empty/Inner/x"));
  ASSERT_TRUE(EraseEmptyDirectory("Empty/Inner"));
  ASSERT_TRUE(MakeDirectory("Empty/Inner"));
  ASSERT_TRUE(File::Open("Empty/Inner/Y", File::Mode::Create));

  struct Case {
    const char* asked;
    const char* found;
  };
  const Case cases[] = {
      {"DATA/created.DAT", "Data/Created.dat"},
      {"data/made/DEEPER/a", "Data/Made/Deeper/a"},
      {"data/SINGLE", "Data/Single"},
      {"data/renamed.DAT", "Data/Renamed.dat"},
      {"data/OLD.dat", "Data/OLD.dat"},    // renamed away: a new file keeps its name
      {"data/gone.DAT", "Data/gone.DAT"},  // deleted
      {"data/copied.dat", "Data/Copied.dat"},
      {"data/WRITTEN.dat", "Data/Written.dat"},
      {"data/private.DAT", "Data/Private.dat"},
      {"empty/INNER/x", "Empty/Inner/x"},
      {"empty/inner/y", "Empty/Inner/Y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveNameCase(PathFromUtf8(c.asked)), PathFromUtf8(c.found)) << c.asked;
    EXPECT_EQ(ResolveNameCase(dir() / PathFromUtf8(c.asked)), dir() / PathFromUtf8(c.found)) << c.asked;
  }
}

#endif

TEST_F(FilesTest, ReportsLengthTimeAndFreeSpace) {
  Write("five", "12345");
  EXPECT_EQ(FileLength("five"), 5u);
  EXPECT_FALSE(FileLength("none"));
  EXPECT_TRUE(LastWriteTime("five").has_value());
  EXPECT_FALSE(LastWriteTime("none"));
  auto free = FreeBytesAvailable(dir());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
}

TEST_F(FilesTest, BinaryFileReadsWritesAndTruncates) {
  auto file = File::Open("bin", File::Mode::Create);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("abcdef", 6));
  ASSERT_TRUE(file->Seek(2));
  char buffer[8] = {};
  EXPECT_TRUE(file->ReadExact(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_FALSE(file->ReadExact(buffer, 3));  // only "f" is left
  ASSERT_TRUE(file->Truncate(4));
  EXPECT_EQ(file->Size(), 4u);
  file->Close();
  EXPECT_EQ(Read("bin"), "abcd");
  EXPECT_FALSE(File::Open("none", File::Mode::Read));
  EXPECT_FALSE(File::Open("none", File::Mode::ReadWrite));
}

// A write at an offset replaces those bytes only, wherever the file's position stood; one beyond
// the end lengthens the file with zero bytes between.
TEST_F(FilesTest, WriteAtReplacesTheBytesAtItsOffsetOnly) {
  ASSERT_TRUE(WriteWholeFile("at", "0123456789"));
  auto file = File::Open("at", File::Mode::WriteExisting);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Seek(9));
  EXPECT_TRUE(file->WriteAt(2, "ab", 2));
  EXPECT_TRUE(file->WriteAt(0, "Z", 1));
  EXPECT_TRUE(file->WriteAt(12, "end", 3));
  file->Close();
  EXPECT_EQ(Read("at"), std::string("Z1ab456789\0\0end", 15));
  auto readOnly = File::Open("at", File::Mode::Read);
  ASSERT_TRUE(readOnly);
  EXPECT_FALSE(readOnly->WriteAt(0, "x", 1));
}

TEST_F(FilesTest, CopyToMovesBytesBetweenPositionsAndStopsAtTheEndOfTheSource) {
  std::string source(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 131 + i / 7);
  Write("source", source);
  auto in = File::Open("source", File::Mode::Read);
  auto out = File::Open("target", File::Mode::Create);
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(out->Write("head", 4));
  ASSERT_TRUE(in->Seek(5));
  EXPECT_EQ(in->CopyTo(*out, 10), 10u);  // from the source's position to the target's
  EXPECT_EQ(in->CopyTo(*out, source.size()), source.size() - 15);  // fewer: the source ends first
  EXPECT_EQ(in->CopyTo(*out, 1), 0u);
  out->Close();
  EXPECT_EQ(Read("target"), "head" + source.substr(5));
}

TEST_F(FilesTest, CopyToAFileOpenedForReadingOnlyFails) {
  Write("source", "bytes");
  Write("target", "");
  auto in = File::Open("source", File::Mode::Read);
  auto out = File::Open("target", File::Mode::Read);
  ASSERT_TRUE(in && out);
  EXPECT_FALSE(in->CopyTo(*out, 5));
}

}  // namespace
