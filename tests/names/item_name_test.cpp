// What an item name means: the kind the apply stage gives it, the game file it writes, and the
// staging folder, alike for UTF-8 and UTF-16 names.
#include "names/item_name.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace names {
namespace {

TEST(ItemName, KindAndGameFileOfEachName) {
  struct Case {
    const char* name;
    ItemKind kind;
    const char* gameFile;
  };
  const Case cases[] = {
      {"a.z", ItemKind::kCompressed, "a"},
      {"dir/a.z", ItemKind::kCompressed, "dir/a"},
      {"dir\\a.z", ItemKind::kCompressed, "dir\\a"},
      {"A.Z", ItemKind::kGameFile, "A.Z"},          // ".z" in lower case only
      {"a.Z", ItemKind::kGameFile, "a.Z"},
      {"a.zip", ItemKind::kArchive, ""},
      {"A.ZIP", ItemKind::kArchive, ""},
      {"dir/b.Zip", ItemKind::kArchive, ""},
      {".zip", ItemKind::kArchive, ""},             // an extension with no name before it
      {"a.z.zip", ItemKind::kArchive, ""},
      {"a.zip.z", ItemKind::kCompressed, "a.zip"},  // a game file that only looks like an archive
      {"a.ZIP.z", ItemKind::kCompressed, "a.ZIP"},
      {".z", ItemKind::kGameFile, ".z"},            // nothing before ".z": a file named ".z"
      {"dir/.z", ItemKind::kGameFile, "dir/.z"},
      {"dir\\.z", ItemKind::kGameFile, "dir\\.z"},
      {"z", ItemKind::kGameFile, "z"},
      {"az", ItemKind::kGameFile, "az"},
      {"zip", ItemKind::kGameFile, "zip"},
      {"a.zipx", ItemKind::kGameFile, "a.zipx"},
      {"dir.zip/a.dat", ItemKind::kGameFile, "dir.zip/a.dat"},
      {"a.z/b", ItemKind::kGameFile, "a.z/b"},
      {"新/檔案.z", ItemKind::kCompressed, "新/檔案"},
      {"新/檔案.ZIP", ItemKind::kArchive, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string wide = platform::Utf8ToWide(c.name);
    EXPECT_EQ(KindOfItem(std::string_view(c.name)), c.kind);
    EXPECT_EQ(KindOfItem(std::u16string_view(wide)), c.kind);
    EXPECT_EQ(GameFileOfItem(std::string_view(c.name)), c.gameFile);
    EXPECT_EQ(GameFileOfItem(std::u16string_view(wide)), platform::Utf8ToWide(c.gameFile));
  }
}

// A game file the apply stage would inflate or unpack under its own name goes out as NAME.z,
// which installs it as it is.
TEST(ItemName, GameFilesThatLookCompressedOrArchivedAreSentCompressed) {
  const std::pair<const char*, bool> cases[] = {
      {"data/x.z", true}, {"docs/guide.zip", true}, {"docs/GUIDE.ZIP", true}, {"a.z.zip", true},
      {"X.Z", false},     {".z", false},            {"readme.txt", false},    {"a.zipx", false},
  };
  for (const auto& [gameFile, compressed] : cases) {
    EXPECT_EQ(MustBeSentCompressed(gameFile), compressed) << gameFile;
    EXPECT_EQ(GameFileOfItem(std::string(gameFile) + kCompressedSuffix), gameFile) << "sent as NAME.z";
  }
}

TEST(ItemName, TheStagingFolderIsFoundWithoutRegardToCase) {
  const std::pair<const char*, bool> cases[] = {
      {"datas/a.dat", true}, {"Datas\\UI\\X.PNG", true}, {"DATAS/x", true}, {"datas", false},
      {"datas/", true},      {"datas2/a", false},         {"data/a", false}, {"x/datas/a", false},
  };
  for (const auto& [name, staged] : cases) {
    EXPECT_EQ(IsInStagingFolder(std::string_view(name)), staged) << name;
    EXPECT_EQ(IsInStagingFolder(std::u16string_view(platform::Utf8ToWide(name))), staged) << name;
  }
  EXPECT_EQ(std::string(kStagingFolder), platform::WideToUtf8(kStagingFolderWide));
}

}  // namespace
}  // namespace names
