// patchctl update on game folders as players have them and on publishers' patch information,
// against the in-process test server: the name rules of patchinfo.pfo, a game whose data folder
// is linked from another disk, a game folder whose path is too long for a resume record, and
// items whose names differ in case from the installed files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kBadPatchInfo[] = "错误：错误的补丁文件信息";
constexpr std::uint32_t kOtherVersion = 0x01000000;  // 1,0,0,0: a record the update does not use
constexpr std::uint32_t kInstalledVersion = 0x01000001;
constexpr std::uint32_t kTargetVersion = 0x01000003;
constexpr char kPatchVersionFile[] =
    "[PatchExeInfo]\r\nPatExeVer=8,12,22,15\r\n[PatExeName]\r\nPatExeVer=AutoPatch.exe\r\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One item of patchinfo.pfo as stored.
struct RawItem {
  std::string name;  // the bytes of the name
  std::uint32_t size = 0;
  bool zero = true;  // whether the terminating zero is stored (and counted in the length)
};
using RawRecord = std::pair<std::uint32_t, std::vector<RawItem>>;

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string PatchInfoBytes(const std::vector<RawRecord>& records) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(records.size()));
  for (const auto& [version, items] : records) {
    PutU32(out, version);
    PutU32(out, static_cast<std::uint32_t>(items.size()));
    for (const RawItem& item : items) {
      out.append(2, '\0');  // kind
      PutU32(out, item.size);
      PutU32(out, static_cast<std::uint32_t>(item.name.size() + (item.zero ? 1 : 0)));
      out += item.name;
      if (item.zero) out.push_back('\0');
    }
  }
  return out;
}

// What a short Python program writes into a file: zips and zlib streams made by other code
// than ours.
std::string MadeByPython(const fs::path& scratch, const std::string& program, const std::vector<std::string>& args) {
  const fs::path out = scratch / "python.out";
  std::vector<std::string> argv{"python3", "-c", program, platform::PathToUtf8(out)};
  argv.insert(argv.end(), args.begin(), args.end());
  Child::Options options;
  options.stdoutFile = scratch / "python.stdout";
  options.stderrFile = scratch / "python.stderr";
  auto child = Child::Start(argv, options);
  EXPECT_TRUE(child);
  if (!child) return {};
  EXPECT_EQ(child->Wait(60s), 0) << ReadFile(options.stderrFile);
  return ReadFile(out);
}

// Little-endian u32 and the ASCII text of the path of record slot i of download.ifo.
std::uint32_t SlotBytesDone(const std::string& ifo, std::size_t slot) {
  const std::size_t at = 4 + 528 * slot;
  if (ifo.size() < at + 528) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(ifo[at + i])) << (8 * i);
  return value;
}

std::string SlotPath(const std::string& ifo, std::size_t slot) {
  const std::size_t at = 4 + 528 * slot + 10;
  std::string path;
  for (std::size_t i = at; i + 1 < ifo.size() && i < at + 2 * 259 && (ifo[i] || ifo[i + 1]); i += 2) {
    path.push_back(ifo[i]);
  }
  return path;
}

class GameFolderE2E : public ::testing::Test {
 protected:
  void SetUp() override { StartAfresh(temp_.path()); }

  // A new server and a new folder for the game and everything around it.
  void StartAfresh(const fs::path& root) {
    root_ = root;
    fs::create_directories(root_);
    server_ = std::make_unique<testsupport::TestHttpServer>();
    server_->AddFile("/patchver.ini", kPatchVersionFile);
  }
  // A game at 1,0,0,1 with a data pack of one file.
  void MakeGame(const fs::path& game) {
    fs::create_directories(root_ / "packsource");
    std::ofstream(root_ / "packsource" / "base.dat") << "base";
    fs::create_directories(game);
    ASSERT_EQ(Run({"pack", "build", platform::PathToUtf8(root_ / "packsource"), platform::PathToUtf8(game)}).exitCode, 0);
    ASSERT_EQ(Run({"version", "set", "1,0,0,1", "--dir", platform::PathToUtf8(game)}).exitCode, 0);
  }
  // Publishes a file where the patcher asks for it ("/" + its name) and returns its item.
  RawItem Serve(const std::string& name, const std::string& bytes) {
    server_->AddFile("/" + name, bytes);
    return {name, static_cast<std::uint32_t>(bytes.size())};
  }
  // patchinfo.pfo updating 1,0,0,1 to 1,0,0,3 with these items.
  void Publish(const std::vector<RawItem>& items) {
    server_->AddFile("/patchinfo.pfo", PatchInfoBytes({{kInstalledVersion, items}, {kTargetVersion, {}}}));
  }
  std::string Zip(const std::vector<std::string>& namesAndContents) {
    return MadeByPython(temp_.path(),
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                        namesAndContents);
  }
  std::string Deflate(const std::string& text) {
    return MadeByPython(temp_.path(),
                        "import sys, zlib\nopen(sys.argv[1], 'wb').write(zlib.compress(sys.argv[2].encode()))\n",
                        {text});
  }

  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  RunResult Update(const fs::path& game, const std::string& stallSeconds = "20") {
    return Run({"update", "--dir", platform::PathToUtf8(game), "--stall-timeout", stallSeconds, server_->Host()});
  }
  std::string Version(const fs::path& game) { return Run({"version", "show", "--dir", platform::PathToUtf8(game)}).out; }
  // Every file around the game but patchctl's output.
  std::vector<std::string> FilesOutsideTheGame() {
    std::vector<std::string> files;
    for (const std::string& name : FilesBelow(root_)) {
      if (!name.starts_with("game/") && !name.starts_with("patchctl.")) files.push_back(name);
    }
    return files;
  }

  testsupport::TempDir temp_;  // patchctl's output, and the root of the first game
  fs::path root_;              // holds the game folder ("game") and what surrounds it
  std::unique_ptr<testsupport::TestHttpServer> server_;
};

// --- the names of patchinfo.pfo ---

struct NameCase {
  const char* what;
  RawItem used;                 // in the record of the installed version, after "ok.dat"
  std::vector<RawItem> unused;  // in the record of another version
  const char* installedAs;      // where the used item lands below the game; nullptr: refused
  const char* requested;        // the path the server is asked for
};

class PatchInfoNames : public GameFolderE2E {
 protected:
  void Check(const NameCase& c) {
    const fs::path game = root_ / "game";
    MakeGame(game);
    Serve("ok.dat", "ok");
    if (c.installedAs) server_->AddFile(c.requested, "new content");
    const RawItem used{c.used.name, 11, c.used.zero};
    const RawItem ok{"ok.dat", 2};
    server_->AddFile("/patchinfo.pfo", PatchInfoBytes({{kOtherVersion, c.unused},
                                                      {kInstalledVersion, {ok, used}},
                                                      {kTargetVersion, {}}}));
    auto gameBefore = FilesBelow(game);
    gameBefore.push_back("patchver.txt");  // the write probe that every run makes first
    std::sort(gameBefore.begin(), gameBefore.end());
    const auto outsideBefore = FilesOutsideTheGame();

    const RunResult run = Update(game, "5");

    EXPECT_EQ(FilesOutsideTheGame(), outsideBefore);
    if (c.installedAs) {
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ReadFile(game / c.installedAs), "new content");
      EXPECT_EQ(ReadFile(game / "ok.dat"), "ok");
      EXPECT_EQ(server_->RequestCount(c.requested), 1);
      EXPECT_TRUE(Contains(Version(game), "1,0,0,3"));
    } else {
      EXPECT_EQ(run.exitCode, 13);
      EXPECT_TRUE(Contains(run.err, kBadPatchInfo)) << run.err;
      EXPECT_EQ(server_->RequestCount("/ok.dat"), 0);
      EXPECT_EQ(server_->RequestCount(), 2);  // patchver.ini, patchinfo.pfo
      EXPECT_EQ(FilesBelow(game), gameBefore);  // not even download.ifo or the bookkeeping
      EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));
    }
  }
};

TEST_F(PatchInfoNames, AreJudgedForTheRecordInUse) {
  // Static: GCC 12 at -O2 takes the destruction of a local array of these for a use of an
  // uninitialised string (-Wmaybe-uninitialized).
  static const NameCase cases[] = {
      {"unsafe names in a record not used",
       {"a.dat"},
       {{"../escape.txt", 5}, {"C:/escape.txt", 5}, {"", 5}, {"nozero.dat", 5, false}},
       "a.dat",
       "/a.dat"},
      {"leading slash", {"/data/a.dat"}, {}, "data/a.dat", "//data/a.dat"},
      {"leading backslashes", {"\\data\\a.dat"}, {}, "data/a.dat", "//data/a.dat"},
      {"name stored without its zero", {"a.dat", 0, false}, {}, "a.dat", "/a.dat"},
      {"climbs out", {"../escape.txt"}, {}, nullptr, ""},
      {"climbs out below a folder", {"data\\..\\..\\escape.txt"}, {}, nullptr, ""},
      {"climbs out after a leading separator", {"/../escape.txt"}, {}, nullptr, ""},
      {"drive letter", {"C:/escape.txt"}, {}, nullptr, ""},
      {"drive letter without a separator", {"c:escape.txt"}, {}, nullptr, ""},
      {"empty", {""}, {}, nullptr, ""},
      {"empty, stored without its zero", {"", 0, false}, {}, nullptr, ""},
  };
  int number = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh(temp_.path() / ("case" + std::to_string(++number)));
    Check(c);
  }
}

// --- real game folders ---

// A data folder moved to another disk and linked back: the update writes through the link and
// leaves the link in place.
TEST_F(GameFolderE2E, AGameWhoseDataFolderIsLinkedFromAnotherDiskUpdates) {
  const fs::path game = temp_.path() / "game";
  MakeGame(game);
  const fs::path moved = temp_.path() / "disk2" / "data";
  temp_.Write("disk2/data/x.dat", "old x");
  fs::create_directory_symlink(moved, game / "data");
  Publish({Serve("data/x.dat", "new x"), Serve("data/sub/y.dat", "new y"),
           Serve("more.zip", Zip({"data/z.txt", "zipped z", "data/deep/w.txt", "zipped w"}))});

  const RunResult run = Update(game);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(game / "data"));
  EXPECT_EQ(FilesBelow(moved), (std::vector<std::string>{"deep/w.txt", "sub/y.dat", "x.dat", "z.txt"}));
  EXPECT_EQ(ReadFile(moved / "x.dat"), "new x");
  EXPECT_EQ(ReadFile(moved / "sub" / "y.dat"), "new y");
  EXPECT_EQ(ReadFile(moved / "z.txt"), "zipped z");
  EXPECT_EQ(ReadFile(moved / "deep" / "w.txt"), "zipped w");
  EXPECT_TRUE(Contains(Version(game), "1,0,0,3"));
}

// A game folder of 300 characters: the resume record keeps the path below the game folder, and
// a file whose path is too long even so is fetched without one. Interrupted in a download, the
// next run continues the file with a range.
TEST_F(GameFolderE2E, AGameFolderOfThreeHundredCharactersUpdatesAndResumes) {
  const std::size_t base = platform::PathToUtf8(temp_.path()).size() + 2 + 200;
  ASSERT_LT(base + 1, 300u);
  const fs::path game = temp_.path() / std::string(200, 'g') / std::string(300 - base, 'h');
  ASSERT_EQ(platform::PathToUtf8(game).size(), 300u);
  MakeGame(game);
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 251);
  const std::string deep = std::string(250, 'd') + "/f.dat";  // "<deep>.p" fits no record
  Publish({Serve(deep, "deep file"), Serve("bin/big.dat", big)});
  server_->Script("/bin/big.dat", testsupport::Fault::Stall(50000));

  const RunResult first = Update(game, "2");
  ASSERT_EQ(first.exitCode, 13) << first.err;
  const std::string ifo = ReadFile(game / "download.ifo");
  EXPECT_EQ(SlotPath(ifo, 0), "");  // the deep file has no record
  EXPECT_EQ(SlotPath(ifo, 1), "bin/big.dat.p");
  EXPECT_EQ(SlotBytesDone(ifo, 1), 50000u);
  EXPECT_EQ(fs::file_size(game / "bin" / "big.dat.p"), 50000u);

  const RunResult second = Update(game);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadFile(game / "bin" / "big.dat"), big);
  EXPECT_EQ(ReadFile(game / deep), "deep file");
  EXPECT_FALSE(fs::exists(game / "download.ifo"));
  EXPECT_TRUE(Contains(Version(game), "1,0,0,3"));
  std::vector<std::string> ranges;
  for (const auto& request : server_->Requests()) {
    if (request.path == "/bin/big.dat" || request.path == "/" + deep) {
      const std::size_t at = request.raw.find("Range:");
      ranges.push_back(request.path.substr(1, 3) + " " +
                       (at == std::string::npos ? "-" : request.raw.substr(at, request.raw.find('\r', at) - at)));
    }
  }
  // Files are fetched several at once, so only each file's own requests keep their order.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const std::string& a, const std::string& b) { return a.compare(0, 3, b, 0, 3) < 0; });
  EXPECT_EQ(ranges, (std::vector<std::string>{"bin -", "bin Range:bytes=50000-", "ddd -", "ddd -"}));
}

// Windows names ignore case and publishers rely on it: an item replaces the installed file whose
// name differs only in case, in every way a file reaches the game (plain, compressed, zipped),
// and the staging folder and the pack are found the same way.
TEST_F(GameFolderE2E, ItemsWhoseNamesDifferInCaseReplaceTheInstalledFiles) {
  const fs::path game = temp_.path() / "game";
  MakeGame(game);
  temp_.Write("game/data/x.dat", "old x");
  temp_.Write("game/data/y.dat", "old y");
  temp_.Write("game/data/z.txt", "old z");
  fs::rename(game / "Datas.sai", game / "DATAS.SAI");
  fs::rename(game / "Datas.sac", game / "datas.sac");
  Publish({Serve("Data/X.dat", "new x"), Serve("DATA/Y.DAT.z", Deflate("new y")),
           Serve("res.ZIP", Zip({"DATA/Z.TXT", "new z", "Datas/Sub/New.dat", "new resource"}))});

  const RunResult run = Update(game);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesBelow(game / "data"), (std::vector<std::string>{"x.dat", "y.dat", "z.txt"}));
  EXPECT_EQ(ReadFile(game / "data" / "x.dat"), "new x");
  EXPECT_EQ(ReadFile(game / "data" / "y.dat"), "new y");
  EXPECT_EQ(ReadFile(game / "data" / "z.txt"), "new z");
  for (const char* other : {"Data", "DATA", "Datas", "datas", "Datas.sai", "Datas.sac"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / other))) << other;
  }
  ASSERT_EQ(Run({"pack", "extract", platform::PathToUtf8(game), "sub/new.dat", platform::PathToUtf8(temp_.path() / "new.out")}).exitCode, 0);
  EXPECT_EQ(ReadFile(temp_.path() / "new.out"), "new resource");
  EXPECT_TRUE(Contains(Version(game), "1,0,0,3"));
}

}  // namespace
}  // namespace e2e
