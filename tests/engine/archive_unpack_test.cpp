// The file work of the apply stage: path checks, inflating, unpacking zip archives, removing trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/archive_unpack.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/linux_only.h"
#include "support/sandbox.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::Deflate;
using enginetest::WriteZip;

class RecordingDisplay : public IPatchDisplay {
 public:
  void ShowUnpackText(std::u16string_view text) override { unpackTexts.emplace_back(text); }
  void ShowMessage(std::u16string_view text) override { messages.emplace_back(text); }
  std::vector<std::u16string> unpackTexts;
  std::vector<std::u16string> messages;
};

class PathGuardTest : public testsupport::Sandbox {};

TEST_F(PathGuardTest, ComparesComponentsNotText) {
  platform::MakeDirectoryPath(dir() / "game" / "datas");
  const platform::Path game = dir() / "game";
  struct Case {
    platform::Path path;
    bool inside;
  };
  const Case cases[] = {
      {game / "a.dat", true},
      {game / "datas" / "x" / "a.dat", true},
      {game / "datas" / ".." / "a.dat", true},
      {game / ".." / "a.dat", false},
      {dir() / "game2" / "a.dat", false},     // shares the text prefix only
      {dir() / "gamedatas", false},
      {game, false},                           // the directory itself is no file inside it
      {game / ".", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsInsideDirectory(game, c.path), c.inside) << c.path;
  EXPECT_FALSE(platform::IsInsideDirectory(game / "datas", dir() / "game" / "datas2" / "a"));
}

#ifdef _WIN32
LINUX_ONLY_TEST_F(PathGuardTest, LinkedFolderOfTheGameIsInsideByItsName,
    "symbolic links need an administrator's right on Windows")
#else
// A folder the player moved to another disk and linked back is the game's; only a step back up
// through it is judged where it leads.
TEST_F(PathGuardTest, LinkedFolderOfTheGameIsInsideByItsName) {
  platform::MakeDirectoryPath(dir() / "game");
  platform::MakeDirectoryPath(dir() / "disk2" / "data");
  std::filesystem::create_directory_symlink(dir() / "disk2" / "data", dir() / "game" / "data");
  const platform::Path game = dir() / "game";
  EXPECT_TRUE(platform::IsInsideDirectory(game, game / "data" / "a.dat"));
  EXPECT_TRUE(platform::IsInsideDirectory(game, game / "data" / "sub" / "new.dat"));
  EXPECT_FALSE(platform::IsInsideDirectory(game, game / "data" / ".." / "a.dat"));  // that is disk2/a.dat
}
#endif

// A name of the game joins its folder as Windows joins it and finds existing entries whatever
// their case; what does not exist yet keeps the name as given. On Windows the file system finds
// them itself, so the path keeps the name as given there, and opens the same file.
TEST_F(PathGuardTest, GamePathJoinsAndFindsNamesAsWindowsDoes) {
  Write("game/Data/Sub/x.DAT", "found");
  const platform::Path game = dir() / "game";
  struct Case {
    const char16_t* name;
    platform::Path linuxPath;
    platform::Path windowsPath;
  };
  const Case cases[] = {
      {u"data/sub/X.dat", game / "Data" / "Sub" / "x.DAT", game / "data" / "sub" / "X.dat"},
      {u"/DATA\\SUB\\x.dat", game / "Data" / "Sub" / "x.DAT", game / "DATA" / "SUB" / "x.dat"},
      {u"\\\\data/New.dat", game / "Data" / "New.dat", game / "data" / "New.dat"},
      {u"new/Thing.dat.p", game / "new" / "Thing.dat.p", game / "new" / "Thing.dat.p"},
  };
  for (const Case& c : cases) {
    const platform::Path path = platform::GamePath(game, c.name);
#ifdef _WIN32
    EXPECT_EQ(path, c.windowsPath) << platform::WideToUtf8(c.name);
#else
    EXPECT_EQ(path, c.linuxPath) << platform::WideToUtf8(c.name);
#endif
  }
  EXPECT_EQ(platform::ReadWholeFile(platform::GamePath(game, u"/DATA\\SUB\\x.dat")), "found");
}

class InflateTest : public testsupport::Sandbox {
 protected:
  bool Inflate(const std::string& stream) {
    Write("in.z", stream);
    auto source = platform::File::Open("in.z", platform::File::Mode::Read);
    auto target = platform::File::Open("out", platform::File::Mode::Create);
    return InflateFile(*source, *target);
  }
};

TEST_F(InflateTest, InflatesAcrossManyBuffers) {
  std::string data(300000, '\0');
  std::mt19937 random(7);
  for (auto& c : data) c = static_cast<char>(random() % 16);  // compressible, but not trivially
  ASSERT_TRUE(Inflate(Deflate(data)));
  EXPECT_EQ(Read("out"), data);
}

TEST_F(InflateTest, DamagedStreamsFail) {
  const std::string good = Deflate(std::string(200000, 'x') + "tail");
  EXPECT_FALSE(Inflate(good.substr(0, good.size() / 2))) << "ends before the stream end";
  EXPECT_FALSE(Inflate("this is not a zlib stream")) << "data error";
  EXPECT_FALSE(Inflate("")) << "empty source";
  std::string flipped = good;
  flipped[flipped.size() - 2] ^= 0x55;  // the checksum
  EXPECT_FALSE(Inflate(flipped));
}

class UnpackTest : public testsupport::Sandbox {
 protected:
  bool Unpack(const std::vector<enginetest::ZipEntryFixture>& entries) {
    EXPECT_TRUE(WriteZip(dir() / "game" / "p.zip", entries));
    return UnpackArchive(dir() / "game" / "p.zip", dir() / "game", &display);
  }
  void SetUp() override {
    Sandbox::SetUp();
    platform::MakeDirectoryPath(dir() / "game");
  }
  RecordingDisplay display;
};

TEST_F(UnpackTest, UnpacksEntriesShowsCountAndDeletesArchive) {
  ASSERT_TRUE(Unpack({{"datas/sub/", ""}, {"datas/sub/a.dat", "A"}, {"b.txt", "BB"}}));
  EXPECT_EQ(Read("game/datas/sub/a.dat"), "A");
  EXPECT_EQ(Read("game/b.txt"), "BB");
  EXPECT_FALSE(Exists("game/p.zip"));
  EXPECT_EQ(display.unpackTexts, (std::vector<std::u16string>{u"正在解压文件... 1 / 3",
                                                               u"正在解压文件... 2 / 3",
                                                               u"正在解压文件... 3 / 3"}));
  EXPECT_TRUE(display.messages.empty());
}

// As on Windows: an entry replaces the file whose name differs only in case, and a folder that
// an earlier entry made takes the files of a later entry that spells it otherwise. The folders
// are listed, since a file system that ignores case finds every spelling.
TEST_F(UnpackTest, EntriesLandOnNamesThatDifferOnlyInCase) {
  Write("game/data/x.dat", "old");
  ASSERT_TRUE(Unpack({{"DATA/X.DAT", "new"}, {"Maps/", ""}, {"maps/A.map", "a"}, {"MAPS/b.map", "b"}}));
  const auto names = [this](const char* folder) {
    std::vector<std::string> found;
    const auto entries = platform::ListDirectory(dir() / platform::PathFromUtf8(folder));
    if (entries) {
      for (const platform::DirectoryEntry& entry : *entries) found.push_back(entry.name);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names("game"), (std::vector<std::string>{"Maps", "data"}));
  EXPECT_EQ(names("game/data"), std::vector<std::string>{"x.dat"});
  EXPECT_EQ(names("game/Maps"), (std::vector<std::string>{"A.map", "b.map"}));
  EXPECT_EQ(Read("game/data/x.dat"), "new");
  EXPECT_EQ(Read("game/Maps/A.map"), "a");
  EXPECT_EQ(Read("game/Maps/b.map"), "b");
}

TEST_F(UnpackTest, NamesWithoutUtf8FlagAreGbk) {
  const std::string gbk = platform::WideToAnsi(u"新/檔案.dat");
  ASSERT_TRUE(Unpack({{gbk, "gbk"}, {"utf8/名.dat", "utf8", true}}));
  EXPECT_EQ(Read("game/新/檔案.dat"), "gbk");
  EXPECT_EQ(Read("game/utf8/名.dat"), "utf8");
}

TEST_F(UnpackTest, HostileEntryFailsBeforeAnythingIsWritten) {
  const std::string hostile[] = {"../evil.dat", "datas/../../evil.dat", "..\\evil.dat",
                                 "/tmp/evil.dat", "C:/evil.dat"};
  for (const auto& name : hostile) {
    display.messages.clear();
    EXPECT_FALSE(Unpack({{"first.dat", "1"}, {name, "evil"}})) << name;
    EXPECT_FALSE(Exists("evil.dat")) << name;
    EXPECT_FALSE(Exists("game/first.dat")) << "nothing of the archive is written: " << name;
    EXPECT_EQ(display.messages, std::vector<std::u16string>{kZipErrorMessage}) << name;
  }
}

TEST_F(UnpackTest, DamagedOrEmptyArchiveShowsTheZipMessage) {
  Write("game/bad.zip", "PK not really");
  EXPECT_FALSE(UnpackArchive(dir() / "game" / "bad.zip", dir() / "game", &display));
  EXPECT_FALSE(Unpack({}));
  EXPECT_EQ(display.messages.size(), 2u);
  EXPECT_FALSE(UnpackArchive(dir() / "game" / "missing.zip", dir() / "game", nullptr));
}

}  // namespace
}  // namespace engine
