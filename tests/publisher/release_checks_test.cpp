// What sign, verify-release and release refuse in a patch server tree, checked on small trees:
// items a launcher would take for one file, files read where the release stages them, and the
// launcher patchver.ini offers.
#include "publisher/release_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace publisher {
namespace {

std::unique_ptr<engine::CPatchInfo> Record(std::uint32_t version, const std::vector<std::string>& names) {
  auto record = std::make_unique<engine::CPatchInfo>();
  record->version = version;
  for (const std::string& name : names) {
    record->items.push_back(std::make_unique<engine::PatchItem>());
    record->items.back()->name = name;
    record->items.back()->size = 1;
  }
  return record;
}

// Launchers find files without regard to case or separator, and join names to the game folder
// with their leading separators dropped: such names are one file. Two records may list one file.
TEST(ReleaseChecks, ItemsListedTwiceAreFoundWhateverTheirCaseAndSeparators) {
  engine::PatchInfoFile info;
  info.records.push_back(Record(0x01000001, {"bin/a.txt", "Bin\\A.TXT", "/bin/b.txt", "BIN\\B.txt", "c.txt"}));
  info.records.push_back(Record(0x01000002, {"bin/a.txt", "..\\up.txt", "ctl\x7f.txt", "c.txt"}));
  EXPECT_EQ(RecordProblems(info), (std::vector<std::string>{
                                      "patchinfo.pfo, record 1,0,0,1: \"Bin\\A.TXT\" is listed twice",
                                      "patchinfo.pfo, record 1,0,0,1: \"BIN\\B.txt\" is listed twice",
                                      "patchinfo.pfo, record 1,0,0,2: \"..\\up.txt\" leaves the tree",
                                      "patchinfo.pfo, record 1,0,0,2: \"ctl?.txt\" holds a control character",
                                  }));
}

// A release signs its tree as it will be: a file still in the staging folder counts as there.
TEST(ReleaseChecks, ServedFilesAreLookedForWhereTheLookupShowsThem) {
  testsupport::TempDir temp;
  const platform::Path root = temp.path() / "tree";
  temp.Write("tree/served.dat", "s");
  temp.Write("staging/staged.dat", "s");
  platform::MakeDirectoryPath(root / "folder.dat");
  const TreeLookup where = [&](const std::string& name) {
    return name == "staged.dat" ? temp.path() / "staging" / "staged.dat" : ServedPath(root, name);
  };
  EXPECT_EQ(ServedFileProblems(root, {"served.dat", "/served.dat", "staged.dat", "missing.dat", "folder.dat"}, where),
            (std::vector<std::string>{"missing.dat: listed, but missing from the tree", "folder.dat: not a plain file"}));
}

#ifdef _WIN32
LINUX_ONLY_TEST(ReleaseChecks, AFileReachedThroughALinkIsNotServed, "no symbolic links in the Windows tests")
#else
TEST(ReleaseChecks, AFileReachedThroughALinkIsNotServed) {
  testsupport::TempDir temp;
  const platform::Path root = temp.path() / "tree";
  temp.Write("elsewhere/secret.dat", "s");
  platform::MakeDirectoryPath(root);
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", root / "bin");
  const std::vector<std::string> problems = ServedFileProblems(root, {"bin/secret.dat"}, [&](const std::string& name) {
    return ServedPath(root, name);
  });
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "bin/secret.dat: " + platform::PathToUtf8(root / "bin") +
                             " is a symbolic link; the tree must hold the file itself");
}
#endif

// The launcher patchver.ini offers, against the file the tree holds under its name.
TEST(ReleaseChecks, TheOfferedLauncherIsOneEveryLauncherTakesOnce) {
  const std::string carrying = std::string("MZ") + std::string(100, 'x') + "autopatch-launcher-version:8,12,22,16" +
                               std::string(20, '\0');
  const struct {
    const char* name;
    const char* launcher;  // PatExeName
    const char* offered;   // PatExeVer of PatchExeInfo
    std::string file;      // the tree's file of that name; empty for none
    std::vector<std::string> problems;
  } cases[] = {
      {"no launcher offered", "", "8,12,22,16", "", {}},
      {"the carried version offered", "vovUdede.exe", "8,12,22,16", carrying, {}},
      {"the first launcher's version, not held: nobody downloads it", "vovUdede.exe", "8,12,22,15", "", {}},
      {"a newer one not held", "vovUdede.exe", "8,12,22,17", "",
       {"patchver.ini: offers the launcher vovUdede.exe 8,12,22,17, which the tree does not hold"}},
      {"another version carried", "vovUdede.exe", "8,12,22,17", carrying,
       {"patchver.ini: offers vovUdede.exe as 8,12,22,17, but the file carries 8,12,22,16; every launcher would "
        "download it again on each start"}},
      {"a name outside the tree", "..\\vovUdede.exe", "8,12,22,16", "",
       {"patchver.ini: the launcher \"..\\vovUdede.exe\" leaves the tree"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    temp.Write("patchver.ini", std::string("[PatExeName]\r\nPatExeVer=") + c.launcher +
                                   "\r\n[PatchExeInfo]\r\nPatExeVer=" + c.offered + "\r\n");
    if (!c.file.empty()) temp.Write(c.launcher, c.file);
    EXPECT_EQ(PatcherProblems([&](const std::string& name) { return ServedPath(temp.path(), name); }), c.problems);
  }
}

}  // namespace
}  // namespace publisher
