// The content store end to end: a game released into a server tree served by nginx, installed
// into an empty folder by patchctl install, damaged in every way a player's disk or hand damages
// it, found by patchctl verify and mended by patchctl repair with no more fetched than the damaged
// pieces; kills during install and repair; a signed tree refusing a tampered object and a record
// it does not cover; a tree without a store. Written once: the publisher's steps run the Linux
// patchctl; the player's are store_e2e_test's Linux patchctl or wine_store_e2e_test's Windows
// patchctl.exe under Wine (see patchctl_system.h).
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/pack_entries.h"
#include "e2e/patchctl_system.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "pack/pack_name.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kExitDamaged = 20;
constexpr int kExitNoRecord = 22;
constexpr int kExitRefused = 23;
constexpr char kPlayerFile[] = "bin/config.ini";

// What a launcher writes beside the game; never part of the publisher's tree.
bool IsLauncherFile(const std::string& name) {
  for (const char* state : {"curpatchinfo.dat", "GameVersionManage.ini", "TestServer.dat", "installstate.txt",
                            "release.trust", "Datas.sai", "Datas.sac"}) {
    if (name == state) return true;
  }
  return false;
}

std::map<std::string, std::string> GameFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) {
    if (!IsLauncherFile(name)) files[name] = ReadFile(dir / platform::PathFromUtf8(name));
  }
  return files;
}

// The installed game holds exactly the publisher's tree: plain files and every pack entry.
void ExpectSameGame(const fs::path& game, const fs::path& tree) {
  const auto have = GameFiles(game), want = GameFiles(tree);
  std::string differing;
  for (const auto& [name, bytes] : have) {
    if (!want.contains(name) || want.at(name) != bytes) differing += " " + name;
  }
  for (const auto& [name, bytes] : want) {
    if (!have.contains(name)) differing += " " + name;
  }
  EXPECT_EQ(differing, "") << "plain files differ from " << platform::PathToUtf8(tree);
  EXPECT_TRUE(PackEntries(game) == PackEntries(tree)) << "pack entries differ from " << platform::PathToUtf8(tree);
}

// Pieces of one file or entry as the served record lists them: size, the hash that names its
// object, and stored bytes.
struct RecordedPiece {
  std::uint64_t size = 0;
  std::string hash;
  std::uint64_t stored = 0;
};
std::vector<RecordedPiece> PiecesOf(const fs::path& record, const std::string& name) {
  std::vector<RecordedPiece> pieces;
  std::istringstream lines(ReadFile(record));
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 4 && (fields[0] == "file" || fields[0] == "entry")) inside = fields[3] == name;
    else if (inside && fields.size() == 4 && fields[0] == "piece")
      pieces.push_back({std::stoull(fields[1]), fields[2], std::stoull(fields[3])});
  }
  return pieces;
}

// The stored bytes of the pieces that hold [from, to) of the content.
std::uint64_t StoredBytesOver(const std::vector<RecordedPiece>& pieces, std::uint64_t from, std::uint64_t to) {
  std::uint64_t offset = 0, stored = 0;
  for (const RecordedPiece& piece : pieces) {
    if (offset < to && offset + piece.size > from) stored += piece.stored;
    offset += piece.size;
  }
  return stored;
}

pack::PackIndex ReadIndex(const fs::path& game) {
  auto file = platform::File::Open(game / pack::kPackIndexName, platform::File::Mode::Read);
  pack::PackIndex index;
  EXPECT_TRUE(file && index.Read(*file));
  return index;
}

const pack::PackEntry& EntryNamed(const pack::PackIndex& index, const std::string& name) {
  for (const pack::PackEntry& entry : index.entries()) {
    if (index.NameOf(entry) == name) return entry;
  }
  ADD_FAILURE() << "no entry " << name;
  return index.entries().front();
}

// Writes the pack's index again without one entry; its bytes stay in Datas.sac.
void DropEntry(const fs::path& game, const std::string& name) {
  const pack::PackIndex old = ReadIndex(game);
  pack::PackIndex made;
  for (const pack::PackEntry& entry : old.entries()) {
    if (old.NameOf(entry) == name) continue;
    const std::size_t position = made.AddEntry(old.NameOf(entry), entry.hash);
    made.entries()[position].offset = entry.offset;
    made.entries()[position].size = entry.size;
  }
  auto file = platform::File::Open(game / pack::kPackIndexName, platform::File::Mode::Create);
  ASSERT_TRUE(file && made.Write(*file));
}

nlohmann::json Json(const RunResult& run) {
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << run.out << run.err;
  return json;
}

// A finding of a verify's JSON with this kind and name, or null.
nlohmann::json Finding(const nlohmann::json& report, const std::string& kind, const std::string& name) {
  for (const auto& finding : report.value("findings", nlohmann::json::array())) {
    if (finding.at("kind") == kind && finding.at("name") == name) return finding;
  }
  return nullptr;
}

// The newest published version: the third adds names outside ASCII, a plain file in a new folder
// and a pack entry.
constexpr char kNewest[] = "1.0.0.3";
constexpr char kNonAsciiFile[] = "新/檔案.txt";
constexpr char kNonAsciiEntry[] = "ui/新界面.png";

class StoreE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = system_->Missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(MakeGameTrees(trees(), {"--versions", "3", "--big-mib", "3"}));
    fs::create_directories(server());
    Release({"--new", Tree(1), "--player-file", kPlayerFile});
    Release({"--old", Tree(1), "--new", Tree(2), "--player-file", kPlayerFile});
    Release({"--old", Tree(2), "--new", Tree(3), "--player-file", kPlayerFile});
  }
  fs::path trees() const { return temp_.path() / "trees"; }
  fs::path tree(int version) const { return trees() / ("game" + std::to_string(version)); }
  std::string Tree(int version) const { return platform::PathToUtf8(tree(version)); }
  fs::path server() const { return temp_.path() / "server"; }
  fs::path record(const std::string& version) const { return server() / "store" / "records" / (version + ".rec"); }

  // The publisher's patchctl.
  void Release(std::vector<std::string> args) {
    args.insert(args.begin(), "release");
    args.insert(args.end(), {"--server", platform::PathToUtf8(server())});
    const RunResult run = Patchctl(args, temp_.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }
  void Serve() {
    nginx_ = std::make_unique<Nginx>(server(), temp_.path() / "nginx", Nginx::Options{});
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
  }
  // The player's patchctl: a store command on the game folder, run to its end.
  std::vector<std::string> StoreArgs(const std::string& command, const fs::path& game,
                                     const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{command, "--dir", system_->PathAsSeen(game), nginx_->Host()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult Player(const std::vector<std::string>& args) {
    return RunProgram(system_->Command(args), temp_.path() / "player.out", temp_.path() / "player.err");
  }
  RunResult Store(const std::string& command, const fs::path& game, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = StoreArgs(command, game, extra);
    args.insert(args.begin(), "--json");
    return Player(args);
  }
  fs::path Installed(const std::string& name) {
    const fs::path game = temp_.path() / name;
    const RunResult run = Store("install", game);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return game;
  }

  std::unique_ptr<PatchctlSystem> system_ = MakePatchctlSystem();
  testsupport::TempDir temp_;
  std::unique_ptr<Nginx> nginx_;
};

TEST_F(StoreE2E, AnInstallIntoAnEmptyFolderIsTheNewestGameAndCurrentForTheLauncher) {
  Serve();
  const fs::path game = Installed("game");
  ExpectSameGame(game, tree(3));
  const RunResult verify = Store("verify", game);
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
  EXPECT_EQ(Json(verify).at("findings"), nlohmann::json::array());
  // The launcher's next start finds a current game.
  const RunResult update = Player({"update", "--dir", system_->PathAsSeen(game), nginx_->Host()});
  EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
  EXPECT_NE(update.out.find("游戏不需要更新"), std::string::npos) << update.out;
}

TEST_F(StoreE2E, EachDamageIsFoundAndMendedFetchingOnlyItsPieces) {
  Serve();
  const fs::path clean = Installed("clean");
  const pack::PackIndex index = ReadIndex(clean);
  const std::uint64_t bigSize = fs::file_size(clean / "bin" / "big.dat");
  const pack::PackEntry grass = EntryNamed(index, "TEXTURES\\GRASS.DDS");
  const pack::PackEntry newUi = EntryNamed(index, pack::PackNameFromRelativePath(kNonAsciiEntry));
  const struct {
    const char* what;
    const char* kind;  // of the finding
    const char* name;  // as the record names it
    bool entry;
    std::uint64_t from, to;  // the damaged bytes of the content
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"a flipped byte in a plain file", "damaged", "bin/big.dat", false, bigSize / 2, bigSize / 2 + 1,
       [&](const fs::path& game) { FlipByte(game / "bin" / "big.dat", bigSize / 2); }},
      {"a flipped byte in a pack entry", "damaged", "TEXTURES/GRASS.DDS", true, 10, 11,
       [&](const fs::path& game) { FlipByte(game / pack::kPackContentName, grass.offset + 10); }},
      {"a truncated file", "damaged", "bin/big.dat", false, 1000, bigSize,
       [&](const fs::path& game) { fs::resize_file(game / "bin" / "big.dat", 1000); }},
      {"a missing file", "missing", "readme.txt", false, 0, ~0ull,
       [&](const fs::path& game) { fs::remove(game / "readme.txt"); }},
      {"a missing file under a name outside ASCII", "missing", kNonAsciiFile, false, 0, ~0ull,
       [&](const fs::path& game) { fs::remove(game / platform::PathFromUtf8(kNonAsciiFile)); }},
      {"a flipped byte in a pack entry under a name outside ASCII", "damaged", "UI/新界面.PNG", true, 100, 101,
       [&](const fs::path& game) { FlipByte(game / pack::kPackContentName, newUi.offset + 100); }},
      {"a deleted pack entry", "missing", "MAPS/TOWN.MAP", true, 0, ~0ull,
       [&](const fs::path& game) { DropEntry(game, "MAPS\\TOWN.MAP"); }},
      {"an extra file", "extra", "mods/my.txt", false, 0, 0,
       [&](const fs::path& game) { temp_.Write(game.lexically_relative(temp_.path()) / "mods" / "my.txt", "mine"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = temp_.path() / "damaged";
    fs::remove_all(game);
    fs::copy(clean, game, fs::copy_options::recursive);
    c.damage(game);
    const bool extra = std::string(c.kind) == "extra";
    const RunResult verify = Store("verify", game);
    EXPECT_EQ(verify.exitCode, extra ? 0 : kExitDamaged) << verify.out << verify.err;
    const nlohmann::json finding = Finding(Json(verify), c.kind, c.name);
    ASSERT_FALSE(finding.is_null()) << verify.out;
    EXPECT_EQ(finding.at("entry"), c.entry);
    const RunResult repair = Store("repair", game);
    ASSERT_EQ(repair.exitCode, 0) << repair.out << repair.err;
    const std::uint64_t bound = StoredBytesOver(PiecesOf(record(kNewest), c.name), c.from, c.to);
    const std::uint64_t fetched = Json(repair).at("bytesFetched");
    EXPECT_LE(fetched, bound + bound / 20) << "fetched beyond the damaged pieces";
    if (!extra) {
      EXPECT_GT(fetched, 0u);
    }
    const fs::path mine = game / "mods" / "my.txt";
    EXPECT_EQ(fs::exists(mine), extra) << "an extra file is kept unless asked";
    if (extra) fs::remove_all(game / "mods");
    ExpectSameGame(game, tree(3));
    EXPECT_EQ(Store("verify", game).exitCode, 0);
  }
}

TEST_F(StoreE2E, TheGamesOwnFilesAreNeverReportedNorOverwrittenAndExtrasGoOnlyWhenAsked) {
  Serve();
  const fs::path game = Installed("game");
  const std::string mine = "[Game]\nWindowed=1\nVolume=3\n";
  temp_.Write(fs::path("game") / kPlayerFile, mine);
  temp_.Write(fs::path("game") / "screenshots" / "1.png", "png");
  fs::remove(game / "readme.txt");
  fs::remove(game / platform::PathFromUtf8(kNonAsciiFile));
  const RunResult verify = Store("verify", game);
  EXPECT_TRUE(Finding(Json(verify), "damaged", kPlayerFile).is_null()) << verify.out;
  // As a player reads it: the missing files by their names, not the game's own file.
  const RunResult shown = Player(StoreArgs("verify", game));
  EXPECT_EQ(shown.exitCode, kExitDamaged) << shown.out << shown.err;
  for (const char* name : {"readme.txt", kNonAsciiFile})
    EXPECT_NE(shown.out.find(name), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find(kPlayerFile), std::string::npos) << shown.out;
  ASSERT_EQ(Store("repair", game).exitCode, 0);
  EXPECT_EQ(ReadFile(game / platform::PathFromUtf8(kPlayerFile)), mine);
  EXPECT_TRUE(fs::exists(game / "screenshots" / "1.png"));
  const RunResult remove = Store("repair", game, {"--remove-extra"});
  ASSERT_EQ(remove.exitCode, 0) << remove.out << remove.err;
  EXPECT_FALSE(fs::exists(game / "screenshots" / "1.png"));
  // Missing, the game's own file is installed as published.
  fs::remove(game / platform::PathFromUtf8(kPlayerFile));
  ASSERT_EQ(Store("repair", game).exitCode, 0);
  ExpectSameGame(game, tree(3));
}

// Kills at moments spread over a whole run as long as one takes here (the start of the Windows
// program under Wine among it), then one run to the end: the game is the published one byte for
// byte, and nothing of the work folder is left.
TEST_F(StoreE2E, InstallAndRepairKilledAtAnyMomentEndWhole) {
  Serve();
  constexpr int kKills = 6;
  std::mt19937 random(38);
  const auto start = [&](const std::string& command, const fs::path& game) {
    Child::Options options;
    options.stdoutFile = temp_.path() / "kill.out";
    options.stderrFile = temp_.path() / "kill.err";
    return Child::Start(system_->Command(StoreArgs(command, game)), options);
  };
  const auto damage = [](const fs::path& game) {
    if (fs::exists(game / "readme.txt")) fs::remove(game / "readme.txt");
    if (fs::exists(game / "bin" / "big.dat")) fs::resize_file(game / "bin" / "big.dat", 4096);
  };
  // One whole run of each, in a folder of its own.
  const fs::path timed = temp_.path() / "timed";
  std::map<std::string, std::chrono::steady_clock::duration> whole;
  for (const std::string command : {"install", "repair"}) {
    if (command == "repair") damage(timed);
    const auto began = std::chrono::steady_clock::now();
    auto child = start(command, timed);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(300s), 0) << ReadFile(temp_.path() / "kill.out") << ReadFile(temp_.path() / "kill.err");
    whole[command] = std::chrono::steady_clock::now() - began;
  }
  const fs::path game = temp_.path() / "game";
  const auto killLoop = [&](const std::string& command, const std::function<void()>& before) {
    for (int attempt = 0; attempt < kKills; ++attempt) {
      SCOPED_TRACE(command + " killed, attempt " + std::to_string(attempt));
      before();
      auto child = start(command, game);
      ASSERT_TRUE(child);
      // A moment within the attempt's share of the whole run.
      std::uniform_real_distribution<double> share(attempt, attempt + 1);
      std::this_thread::sleep_for(whole[command] * share(random) / kKills);
      system_->Kill(*child);
    }
    // What a kill between writing a state file beside its place and renaming it leaves (a moment
    // the kills above rarely meet).
    if (fs::exists(game)) std::ofstream(game / "GameVersionManage.ini.tmp4242-0") << "[Version]\n";
    const RunResult last = Store(command, game);
    ASSERT_EQ(last.exitCode, 0) << last.out << last.err;
    ExpectSameGame(game, tree(3));
    EXPECT_FALSE(fs::exists(game / ".autopatch-store"));
  };
  killLoop("install", [] {});
  killLoop("repair", [&] { damage(game); });
}

TEST_F(StoreE2E, WithTheKeyATamperedObjectAndARecordTheSignatureDoesNotCoverAreRefused) {
  const fs::path key = temp_.path() / "publisher.key";
  const std::optional<std::string> publicKey = MakePublisherKey(key, temp_.path());
  ASSERT_TRUE(publicKey);
  Release({"--new", Tree(3), "--player-file", kPlayerFile, "--sign", platform::PathToUtf8(key)});
  Serve();
  const std::vector<std::string> withKey{"--publisher-key", *publicKey};
  const fs::path game = temp_.path() / "game";
  ASSERT_EQ(Store("install", game, withKey).exitCode, 0);
  ExpectSameGame(game, tree(3));

  // A served object whose bytes are not its name's: never written into the game.
  fs::remove(game / "readme.txt");
  const std::vector<RecordedPiece> readme = PiecesOf(record(kNewest), "readme.txt");
  ASSERT_EQ(readme.size(), 1u);
  const std::string& hash = readme.front().hash;
  const fs::path object = server() / "store" / "objects" / hash.substr(0, 2) / hash;
  ASSERT_TRUE(fs::is_regular_file(object));
  const std::string good = ReadFile(object);
  FlipByte(object, good.size() / 2);
  EXPECT_NE(Store("repair", game, withKey).exitCode, 0);
  const RunResult stillDamaged = Store("verify", game, withKey);
  EXPECT_EQ(stillDamaged.exitCode, kExitDamaged) << stillDamaged.out;
  temp_.Write(object.lexically_relative(temp_.path()), good);
  ASSERT_EQ(Store("repair", game, withKey).exitCode, 0);

  // A record changed after signing (it still parses): refused with the key.
  const std::string text = ReadFile(record(kNewest));
  const std::string pattern = std::string("player\t") + kPlayerFile;
  ASSERT_NE(text.find(pattern), std::string::npos);
  temp_.Write(record(kNewest).lexically_relative(temp_.path()),
              text.substr(0, text.find(pattern)) + "player\treadme.txt" + text.substr(text.find(pattern) + pattern.size()));
  const RunResult refused = Store("verify", game, withKey);
  EXPECT_EQ(refused.exitCode, kExitRefused) << refused.out << refused.err;
}

TEST_F(StoreE2E, ATreeWithoutAStoreOrWithoutTheInstalledVersionsRecordSaysSo) {
  Serve();
  const fs::path game = Installed("game");
  fs::remove(record(kNewest));
  const RunResult noRecord = Store("verify", game);
  EXPECT_EQ(noRecord.exitCode, kExitNoRecord) << noRecord.out << noRecord.err;
  fs::remove_all(server() / "store");
  for (const char* command : {"verify", "repair"}) {
    SCOPED_TRACE(command);
    const RunResult run = Store(command, game);
    EXPECT_EQ(run.exitCode, kExitNoRecord) << run.out << run.err;
    EXPECT_FALSE(Json(run).at("problem").get<std::string>().empty());
  }
  EXPECT_EQ(Store("install", temp_.path() / "fresh").exitCode, kExitNoRecord);
  ExpectSameGame(game, tree(3));
}

TEST_F(StoreE2E, RepublishingAnUnchangedTreeAddsOnlyItsRecordAndOldObjectsGoAfterTheNewRecord) {
  const auto storeBytes = [&] {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server() / "store")) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  };
  const std::uint64_t before = storeBytes();
  Release({"--new", Tree(3), "--player-file", kPlayerFile});
  EXPECT_EQ(storeBytes(), before) << "the same tree and patterns add nothing";
  const RunResult dryRun = Patchctl({"--json", "release", "--new", Tree(3), "--server", platform::PathToUtf8(server()),
                                     "--keep-records", "1", "--dry-run"},
                                    temp_.path());
  ASSERT_EQ(dryRun.exitCode, 0) << dryRun.err;
  const auto plan = Json(dryRun).at("store");
  EXPECT_EQ(plan.at("oldRecords"), nlohmann::json::array({"store/records/1.0.0.2.rec"}));
  EXPECT_FALSE(plan.at("oldObjects").empty()) << "version 3 changed files of version 2";
  EXPECT_EQ(storeBytes(), before) << "a dry run writes nothing";
  for (const auto& name : plan.at("oldObjects")) {
    EXPECT_TRUE(fs::exists(server() / platform::PathFromUtf8(name.get<std::string>())));
  }
  // A link among the objects is removed as a name; what it points at is never touched.
  const fs::path outside = temp_.path() / "outside";
  temp_.Write("outside/kept.bin", "not the store's");
  fs::create_directory_symlink(outside, server() / "store" / "objects" / "zz");
  Release({"--new", Tree(3), "--player-file", kPlayerFile, "--keep-records", "1"});
  EXPECT_EQ(ReadFile(outside / "kept.bin"), "not the store's");
  for (const auto& name : plan.at("oldObjects")) {
    EXPECT_FALSE(fs::exists(server() / platform::PathFromUtf8(name.get<std::string>())));
  }
  EXPECT_FALSE(fs::exists(record("1.0.0.2")));
  Serve();
  ExpectSameGame(Installed("game"), tree(3));
}

}  // namespace
}  // namespace e2e
