// What a release publishes and refuses by name, through the library on small game trees: every
// name some player's system cannot hold, in a plain file or a pack entry of the new game, is
// refused with the file and the rule, all of them at once, and the server tree stays byte for byte
// as it was (no staging folder, no folder left behind); the legal neighbours of those names are
// published; and each game file goes out under the name the apply stage installs it from.
#include "publisher/release_names.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/installed_version.h"
#include "names/item_name.h"
#include "pack/pack_fixture.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/release.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

class QuietListener : public IPublisherListener {
 public:
  void OnRecovered(const std::string&) override {}
  void OnWarning(const std::string&) override {}
};

// A pack entry as the game's pack stores it: GBK bytes.
packtest::NamedContent Entry(const std::string& utf8Name) { return {platform::Utf8ToAnsi(utf8Name), "entry " + utf8Name}; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

std::string Inflated(const std::string& stream) {
  std::string out(1 << 20, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK) {
    return "(not a zlib stream)";
  }
  out.resize(size);
  return out;
}

struct NameCase {
  const char* name;
  std::vector<std::string> files;    // plain files added to the new game
  std::vector<std::string> entries;  // entries added to its data pack
  std::vector<std::string> refusals;  // the start of each problem line, every one the release names
};

// The published game at 1,0,0,2 (released from 1,0,0,1 into the server tree) and a new game made
// from it with the files and pack entries of a case.
class ReleaseNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.Write("v1/readme.txt", "one");
    ASSERT_TRUE(engine::WriteInstalledVersion(temp_.path() / "v1" / "curpatchinfo.dat", 0x01000001));
    temp_.Write("v2/readme.txt", "two");
    temp_.Write("v2/bin/game.bin", "game");
    packtest::WritePack(temp_.path() / "v2", {Entry("UI\\OK.PNG")}, {0});
    ASSERT_TRUE(platform::MakeDirectoryPath(Server()));
    const Outcome<ReleasePlan> first = Release("v1", "v2", "1,0,0,2");
    ASSERT_TRUE(first) << first.error();
  }

  platform::Path Server() const { return temp_.path() / "server"; }
  platform::Path Tree(const char* name) const { return temp_.path() / name; }

  Outcome<ReleasePlan> Release(const char* oldGame, const char* newGame, const char* version) {
    ReleaseRequest request;
    request.oldGames = {platform::PathToUtf8(Tree(oldGame))};
    request.newGame = platform::PathToUtf8(Tree(newGame));
    request.server = platform::PathToUtf8(Server());
    request.version = version;
    request.launcherName = "vovUdede.exe";
    return publisher::Release(request, listener_);
  }

  // v2 with these plain files (UTF-8 names, content of their own) and these pack entries added.
  void MakeNewGame(const std::vector<std::string>& files, const std::vector<std::string>& entries) {
    fs::remove_all(Tree("next"));
    fs::copy(Tree("v2"), Tree("next"), fs::copy_options::recursive);
    for (const std::string& file : files) temp_.Write(("next/" + file).c_str(), "the file " + file);
    std::vector<packtest::NamedContent> pack = {Entry("UI\\OK.PNG")};
    for (const std::string& entry : entries) pack.push_back(Entry(entry));
    std::vector<std::size_t> order(pack.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    packtest::WritePack(Tree("next"), pack, order);
  }

  // The new game of the case is refused with one line per problem after the line that says what
  // was refused, and nothing changes in the server tree.
  void ExpectRefused(const NameCase& c) {
    SCOPED_TRACE(c.name);
    MakeNewGame(c.files, c.entries);
    const auto before = testsupport::TreeListing(Server());
    const Outcome<ReleasePlan> refused = Release("v2", "next", "1,0,0,3");
    ASSERT_FALSE(refused) << "published";
    const std::vector<std::string> lines = Lines(refused.error());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("cannot be published; nothing was written"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.size(), c.refusals.size() + 1) << refused.error();
    for (const std::string& refusal : c.refusals) EXPECT_TRUE(HasLineStartingWith(lines, refusal)) << refused.error();
    EXPECT_EQ(testsupport::TreeListing(Server()), before) << "the server tree changed";
  }

  testsupport::TempDir temp_;
  QuietListener listener_;
};

#ifdef _WIN32
LINUX_ONLY_TEST_F(ReleaseNamesTest, PlainFilesPlayersCannotHoldAreRefusedBeforeAnythingIsWritten,
                  "Windows holds none of these names, so no game tree there can")
#else
TEST_F(ReleaseNamesTest, PlainFilesPlayersCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const NameCase cases[] = {
      {"device in a folder", {"bin/nul.txt"}, {}, {"bin/nul.txt: \"nul.txt\" is the device NUL on Windows"}},
      {"device with an extension", {"aux.dat"}, {}, {"aux.dat: \"aux.dat\" is the device AUX on Windows"}},
      {"numbered device, other case", {"COM1.log"}, {}, {"COM1.log: \"COM1.log\" is the device COM1 on Windows"}},
      {"device as it is", {"bin/CON"}, {}, {"bin/CON: \"CON\" is the device CON on Windows"}},
      {"console device", {"conin$"}, {}, {"conin$: \"conin$\" is the device CONIN$ on Windows"}},
      {"printer port", {"LPT1"}, {}, {"LPT1: \"LPT1\" is the device LPT1 on Windows"}},
      {"characters Windows does not allow, every one named",
       {"bin/a<b", "bin/a>b", "bin/a\"b", "bin/a|b", "bin/a*b"},
       {},
       {"bin/a<b: \"a<b\" holds \"<\"", "bin/a>b: \"a>b\" holds \">\"", "bin/a\"b: \"a\"b\" holds \"\"\"",
        "bin/a|b: \"a|b\" holds \"|\"", "bin/a*b: \"a*b\" holds \"*\""}},
      {"device as a folder", {"con/readme.txt"}, {}, {"con/readme.txt: \"con\" is the device CON on Windows"}},
      {"device in mixed case with two extensions", {"bin/Prn.tar.gz"}, {},
       {"bin/Prn.tar.gz: \"Prn.tar.gz\" is the device PRN on Windows"}},
      {"question mark", {"bin/wh?at"}, {}, {"bin/wh?at: \"wh?at\" holds \"?\", which Windows does not allow"}},
      {"colon", {"bin/a:b"}, {}, {"bin/a:b: \"a:b\" holds \":\", which Windows does not allow"}},
      {"control characters", {"bin/a\x01" "b", "bin/tab\tname"}, {},
       {"bin/a\\x01b: \"a\\x01b\" holds the control character U+0001",
        "bin/tab\\x09name: \"tab\\x09name\" holds the control character U+0009"}},
      {"trailing space in a file and a folder", {"bin/sp ", "dir /x.txt"}, {},
       {"bin/sp : \"sp \" ends in a space, which Windows drops", "dir /x.txt: \"dir \" ends in a space"}},
      {"trailing dot beside the name without it", {"bin/trail.", "bin/trail"}, {}, {"bin/trail.: \"trail.\" ends in a dot"}},
      {"Greek case", {"bin/Ω.dat", "bin/ω.dat"}, {}, {"bin/ω.dat: Windows takes \"bin/ω.dat\" for \"bin/Ω.dat\""}},
      {"Cyrillic case", {"bin/Б.dat", "bin/б.dat"}, {}, {"bin/б.dat: Windows takes \"bin/б.dat\" for \"bin/Б.dat\""}},
      {"full-width case", {"bin/Ｘ.dat", "bin/ｘ.dat"}, {}, {"bin/ｘ.dat: Windows takes \"bin/ｘ.dat\" for \"bin/Ｘ.dat\""}},
      {"backslash beside the folder it would name",
       {"bin/Back\\slash", "bin/back/slash"},
       {},
       {"bin/Back\\slash: \"Back\\slash\" holds a backslash, which players take for a folder separator"}},
      {"backslash beside the same names as folders",
       {"bin/back\\slash", "bin/back/slash"},
       {},
       {"bin/back\\slash: \"back\\slash\" holds a backslash"}},
      {"a file under datas/", {"Datas/ui/x.png"}, {}, {"Datas/ui/x.png: launchers merge everything under datas/"}},
      {"a file where another needs a folder", {"bin/Game.bin/x.dat"}, {},
       {"bin/game.bin: \"bin/Game.bin/x.dat\" and \"bin/game.bin\" need one name for a file and a folder"}},
      {"plain files and pack entries together, every problem listed",
       {"bin/nul.txt", "bin/wh?at"},
       {"NUL.TXT"},
       {"bin/nul.txt: \"nul.txt\" is the device NUL", "bin/wh?at: \"wh?at\" holds \"?\"",
        "Datas.sai: NUL.TXT: \"NUL.TXT\" is the device NUL"}},
  };
  for (const NameCase& c : cases) ExpectRefused(c);
}
#endif

TEST_F(ReleaseNamesTest, PackEntriesPlayersCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const NameCase cases[] = {
      {"devices, a device in a folder and a trailing dot, every one named",
       {},
       {"NUL.TXT", "AUX.DAT", "UI\\COM1.PNG", "TRAIL."},
       {"Datas.sai: NUL.TXT: \"NUL.TXT\" is the device NUL on Windows",
        "Datas.sai: AUX.DAT: \"AUX.DAT\" is the device AUX on Windows",
        "Datas.sai: UI\\COM1.PNG: \"COM1.PNG\" is the device COM1 on Windows",
        "Datas.sai: TRAIL.: \"TRAIL.\" ends in a dot, which Windows drops"}},
      {"Greek case", {}, {"UI\\Ω.PNG", "UI\\ω.PNG"}, {"Datas.sai: UI\\ω.PNG: Windows takes \"UI\\ω.PNG\" for \"UI\\Ω.PNG\""}},
      {"an entry where another needs a folder", {}, {"UI\\OK.PNG\\X.PNG"},
       {"Datas.sai: UI\\OK.PNG\\X.PNG: \"UI\\OK.PNG\" and \"UI\\OK.PNG\\X.PNG\" need one name for a file and a folder"}},
      {"a name too long for the game's pack reader", {}, {std::string(251, 'A')},
       {"Datas.sai: " + std::string(251, 'A') + ": the name is 251 bytes long in GBK"}},
  };
  for (const NameCase& c : cases) ExpectRefused(c);
}

// A first release, with no earlier game to compare, judges the names of the game it seeds.
TEST_F(ReleaseNamesTest, AFirstReleaseRefusesNamesPlayersCannotHoldWritingNothing) {
  MakeNewGame({}, {"NUL.TXT"});
  const platform::Path server = temp_.path() / "first";
  ASSERT_TRUE(platform::MakeDirectoryPath(server));
  ReleaseRequest request;
  request.newGame = platform::PathToUtf8(Tree("next"));
  request.server = platform::PathToUtf8(server);
  request.version = "1,0,0,1";
  request.launcherName = "vovUdede.exe";
  const Outcome<ReleasePlan> refused = publisher::Release(request, listener_);
  ASSERT_FALSE(refused) << "published";
  EXPECT_TRUE(HasLineStartingWith(Lines(refused.error()), "Datas.sai: NUL.TXT: \"NUL.TXT\" is the device NUL"))
      << refused.error();
  EXPECT_TRUE(testsupport::TreeListing(server).empty()) << "the server tree changed";
}

// Names close to refused ones that every system holds: percent signs, CJK, a device name with
// more after it, ".Z" that is no compressed file.
TEST_F(ReleaseNamesTest, TheLegalNeighboursOfRefusedNamesArePublished) {
  MakeNewGame({"bin/p%41.txt", "bin/pA.txt", "新/檔案.txt", "X.Z", "bin/console.txt", "COM10.log", "bin/nul_x.txt"},
              {"UI\\新界面.PNG", "COM10.DAT", "NULL.TXT", "TRAIL.X"});
  const Outcome<ReleasePlan> release = Release("v2", "next", "1,0,0,3");
  ASSERT_TRUE(release) << release.error();
  std::vector<std::string> sent;
  for (const PatchFile& file : release.value().files) sent.push_back(file.name);
  for (const char* file : {"bin/p%41.txt", "bin/pA.txt", "新/檔案.txt", "X.Z", "bin/console.txt", "COM10.log"}) {
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), file) != sent.end() ||
                std::find(sent.begin(), sent.end(), std::string(file) + ".z") != sent.end())
        << file;
  }
  EXPECT_FALSE(fs::exists(Server() / ".release-staging"));
}

// The apply stage inflates NAME.z (lower case only) and unpacks NAME.zip (any case): a game file
// of such a name goes out as NAME.z, whatever it saves; any other goes as it is when compressing
// saves nothing.
TEST_F(ReleaseNamesTest, EachGameFileIsSentUnderTheNameTheApplyStageInstallsItFrom) {
  const std::string noise = testsupport::NoiseBytes(4096, 3);
  const struct {
    const char* file;
    std::string content;
    const char* sent;
    const char* kind;
  } cases[] = {
      {"X.Z", noise, "X.Z", "plain"},
      {"docs/a.zip", noise, "docs/a.zip.z", "z"},
      {"misc/A.ZIP", noise, "misc/A.ZIP.z", "z"},
      {"data/a.z", noise, "data/a.z.z", "z"},
      {"data/b.Z", std::string(4096, 'b'), "data/b.Z.z", "z"},
  };
  MakeNewGame({}, {});
  for (const auto& c : cases) temp_.Write(("next/" + std::string(c.file)).c_str(), c.content);
  const Outcome<ReleasePlan> release = Release("v2", "next", "1,0,0,3");
  ASSERT_TRUE(release) << release.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto& files = release.value().files;
    const auto sent = std::find_if(files.begin(), files.end(), [&](const PatchFile& f) { return f.name == c.sent; });
    ASSERT_NE(sent, files.end());
    EXPECT_STREQ(sent->kind, c.kind);
    EXPECT_EQ(names::GameFileOfItem(std::string_view(sent->name)), c.file) << "the apply stage installs another file";
    const std::string served = temp_.Read(("server/" + std::string(c.sent)).c_str());
    EXPECT_EQ(std::string(c.kind) == "z" ? Inflated(served) : served, c.content);
  }
}

// A record keeps one item for each game file, found as the apply stage reads item names: X.Z sent
// as "X.Z.z" once and as it is ("X.Z", not X compressed) later is one game file, one item.
TEST_F(ReleaseNamesTest, RecordsKeepOneItemForEachGameFileTheApplyStageWrites) {
  MakeNewGame({}, {});
  temp_.Write("next/X.Z", std::string(4096, 'x'));  // compresses well: sent as X.Z.z
  const Outcome<ReleasePlan> first = Release("v2", "next", "1,0,0,3");
  ASSERT_TRUE(first) << first.error();
  fs::copy(Tree("next"), Tree("v3"), fs::copy_options::recursive);
  temp_.Write("next/X.Z", testsupport::NoiseBytes(4096, 5));  // compressing saves nothing: sent as it is
  const Outcome<ReleasePlan> second = Release("v3", "next", "1,0,0,4");
  ASSERT_TRUE(second) << second.error();

  engine::PatchInfoFile info;
  ASSERT_EQ(info.Load(Server() / "patchinfo.pfo"), engine::PatchInfoFile::LoadResult::kComplete);
  for (const auto& record : info.records) {
    if (record->version == 0x01000004) continue;  // the newest version's record lists nothing yet
    SCOPED_TRACE(record->version);
    std::vector<std::pair<std::string, std::uint32_t>> items;
    for (const auto& item : record->items) {
      if (item->name.starts_with("X")) items.emplace_back(item->name, item->size);
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::uint32_t>>{{"X.Z", 4096}}));
  }
  EXPECT_EQ(RecordNameProblems(info), std::vector<std::string>{});
}

std::unique_ptr<engine::CPatchInfo> Record(std::uint32_t version, const std::vector<std::pair<std::string, std::uint32_t>>& items) {
  auto record = std::make_unique<engine::CPatchInfo>();
  record->version = version;
  for (const auto& [name, size] : items) {
    record->items.push_back(std::make_unique<engine::PatchItem>());
    record->items.back()->name = name;
    record->items.back()->size = size;
  }
  return record;
}

// A patchinfo.pfo made by hand, as sign and verify-release judge it: each item, with its leading
// separators dropped as players drop them, and the game file it installs; items of one record
// that are one file on Windows, or that install one (an item of no bytes is never fetched).
TEST(ServedNames, RecordsAreJudgedAsPlayersJudgeThem) {
  const std::string sameCase = " (names that differ only in case, or in dots and spaces at their ends, are one file there)";
  engine::PatchInfoFile info;
  info.records.push_back(Record(0x01000001, {{"bin/a.txt", 1}, {"bin\\a.txt", 1}, {"Bin/A.TXT", 1}, {"/bin/b.txt", 1},
                                             {"zero.txt", 0}, {"ZERO.TXT", 1}}));
  info.records.push_back(Record(0x01000002, {{"bin/a.txt", 1}, {"..\\up.txt", 1}, {"ctl\x7f.txt", 1}, {"bin/nul.z", 1},
                                             {"trail..z", 1}, {"data/x.z", 1}, {"data/X", 1}, {"big/a.zip", 1},
                                             {"data/y.z", 1}, {"data/y", 1}}));
  EXPECT_EQ(RecordNameProblems(info),
            (std::vector<std::string>{
                "patchinfo.pfo, record 1,0,0,1: bin\\a.txt: is listed twice",
                "patchinfo.pfo, record 1,0,0,1: Bin/A.TXT: Windows takes \"Bin/A.TXT\" for \"bin/a.txt\"" + sameCase,
                "patchinfo.pfo, record 1,0,0,2: ..\\up.txt: \"..\" is no file or folder name (it is the folder itself or "
                "the one above)",
                "patchinfo.pfo, record 1,0,0,2: ctl\\x7F.txt: \"ctl\\x7F.txt\" holds the control character U+007F, which a "
                "name may not hold",
                "patchinfo.pfo, record 1,0,0,2: bin/nul.z: \"nul.z\" is the device NUL on Windows (with any extension, in any "
                "case): no file can have that name there",
                "patchinfo.pfo, record 1,0,0,2: trail..z: installed as \"trail.\": \"trail.\" ends in a dot, which Windows "
                "drops: there it names another file",
                "patchinfo.pfo, record 1,0,0,2: data/X: it installs the same game file as \"data/x.z\": Windows takes "
                "\"data/X\" for \"data/x\"" + sameCase,
                "patchinfo.pfo, record 1,0,0,2: data/y: it installs the same game file as \"data/y.z\"",
            }));
}

// A delta index as players judge it before they fetch a delta: every item, part and delta file
// name, the parts of one item side by side, and every delta file.
TEST(ServedNames, DeltaIndexNamesAreJudgedAsPlayersJudgeThem) {
  delta::DeltaIndex index;
  index.items = {{"bin/a.dat.z", 1}, {"pack-1.0.0.3.zip", 3}, {"bin/aux.z", 1}};
  const auto line = [](std::string item, std::string part, std::string file, std::uint8_t base) {
    delta::IndexDelta d;
    d.item = std::move(item);
    d.part = std::move(part);
    d.base[0] = base;
    d.deltaName = std::move(file);
    return d;
  };
  index.deltas = {
      line("bin/a.dat.z", "bin/a.dat", "delta/1.0.0.3/bin/a.dat.01", 1),
      line("bin/a.dat.z", "bin/a.dat", "delta/1.0.0.3/bin/a.dat.02", 2),  // another base: judged once
      line("pack-1.0.0.3.zip", "datas/UI/Ω.PNG", "delta/1.0.0.3/datas/UI/Ω.PNG.01", 1),
      line("pack-1.0.0.3.zip", "datas/UI/ω.PNG", "delta/1.0.0.3/datas/UI/ω.PNG.01", 1),
      line("pack-1.0.0.3.zip", "datas/UI/COM1.PNG", "delta/1.0.0.3/datas/UI/COM1.PNG.01", 1),
  };
  EXPECT_EQ(DeltaIndexNameProblems(index),
            (std::vector<std::string>{
                "patchdelta.idx: bin/aux.z: \"aux.z\" is the device AUX on Windows (with any extension, in any case): no "
                "file can have that name there",
                "patchdelta.idx: datas/UI/COM1.PNG: \"COM1.PNG\" is the device COM1 on Windows (with any extension, in any "
                "case): no file can have that name there",
                "patchdelta.idx: delta/1.0.0.3/datas/UI/COM1.PNG.01: \"COM1.PNG.01\" is the device COM1 on Windows (with "
                "any extension, in any case): no file can have that name there",
                "patchdelta.idx: datas/UI/ω.PNG: Windows takes \"datas/UI/ω.PNG\" for \"datas/UI/Ω.PNG\" (names that "
                "differ only in case, or in dots and spaces at their ends, are one file there)",
                "patchdelta.idx: delta/1.0.0.3/datas/UI/ω.PNG.01: Windows takes \"delta/1.0.0.3/datas/UI/ω.PNG.01\" for "
                "\"delta/1.0.0.3/datas/UI/Ω.PNG.01\" (names that differ only in case, or in dots and spaces at their ends, "
                "are one file there)",
            }));
}

}  // namespace
}  // namespace publisher
