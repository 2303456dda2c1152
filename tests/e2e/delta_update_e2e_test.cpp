// Delta patches end to end: three releases of a game whose files change the way game data does,
// made and signed by patchctl release, served by nginx and fetched by patchctl update. Players on
// each earlier version end byte-identical with the newest game having fetched fewer bytes than
// the whole files; every fault of a delta (a base they lack, a damaged or unsigned delta) costs
// them the whole file and nothing else, and a delta the server lacks is not waited for.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "e2e/e2e_support.h"
#include "delta/delta_index.h"
#include "e2e/pack_entries.h"
#include "platform/path_text.h"
#include "signing/release_manifest.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files of a game with their content, without what the launcher keeps for the install; the pack
// is compared entry by entry.
std::map<std::string, std::string> GameFiles(const fs::path& game) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(game)) {
    if (name == "patchver.txt" || name == "GameVersionManage.ini" || name == "release.time" ||
        name == "release.trust" || name == "Datas.sai" ||
        name == "Datas.sac") {
      continue;
    }
    files[name] = ReadFile(game / platform::PathFromUtf8(name));
  }
  return files;
}

struct Fetched {
  std::uint64_t bytes = 0;
  std::vector<std::pair<std::string, std::uint64_t>> sent;  // uri, bytes
  bool Has(const std::string& part) const { return Count(part) > 0; }
  std::size_t Count(const std::string& part) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const auto& s) {
      return s.first.find(part) != std::string::npos;
    }));
  }
  std::uint64_t BytesOf(const std::string& part) const {
    std::uint64_t bytes = 0;
    for (const auto& [uri, size] : sent) bytes += uri.find(part) != std::string::npos ? size : 0;
    return bytes;
  }
};

// How release names a pack entry's delta from no base (the entry whole): after the start of the
// hash of no bytes.
std::string WholeEntrySuffix() {
  signing::Hasher nothing;
  return "." + signing::DigestToHex(nothing.Finish().hash).substr(0, 16);
}

class DeltaUpdateE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new testsupport::TempDir;
    std::vector<std::string> argv{"python3", std::string(E2E_SOURCE_DIR) + "/make_delta_games.py",
                                  platform::PathToUtf8(testsupport::BuiltProgram("patchctl")),
                                  platform::PathToUtf8(shared_->path() / "games")};
    Child::Options options;
    options.stdoutFile = shared_->path() / "games.out";
    options.stderrFile = shared_->path() / "games.err";
    auto child = Child::Start(argv, options);
    ASSERT_TRUE(child && child->Wait(300s) == 0) << ReadFile(options.stderrFile);
    const RunResult keygen = Patchctl({"keygen", platform::PathToUtf8(Key())}, shared_->path());
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    publicKey_ = keygen.out.substr(0, keygen.out.find('\n'));
    fs::create_directories(Tree());
    for (const std::vector<std::string>& olds : {std::vector<std::string>{"1"}, std::vector<std::string>{"2", "1"}}) {
      std::vector<std::string> args{"release", "--new", platform::PathToUtf8(Game(std::stoi(olds.front()) + 1)),
                                    "--server", platform::PathToUtf8(Tree()), "--sign", platform::PathToUtf8(Key())};
      for (const std::string& old : olds) args.insert(args.end(), {"--old", platform::PathToUtf8(Game(std::stoi(old)))});
      const RunResult release = Patchctl(args, shared_->path());
      ASSERT_EQ(release.exitCode, 0) << release.out << release.err;
    }
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  static fs::path Game(int version) { return shared_->path() / "games" / ("game" + std::to_string(version)); }
  static fs::path Key() { return shared_->path() / "publisher.key"; }
  static fs::path Tree() { return shared_->path() / "tree"; }
  // The newest release's delta for data/map.dat from the map of a version: release names it
  // after the start of its base's hash.
  static fs::path MapDelta(const fs::path& root, int fromVersion) {
    const auto base = signing::DigestFile(Game(fromVersion) / "data" / "map.dat");
    EXPECT_TRUE(base);
    const fs::path delta = root / "delta" / "1.0.0.3" / "data" / ("map.dat." + signing::DigestToHex(base->hash).substr(0, 16));
    EXPECT_TRUE(fs::exists(delta)) << delta;
    return delta;
  }

  // A copy of the released tree, changed by `tamper`, served by a new nginx.
  std::unique_ptr<Nginx> Serve(const std::string& name, const std::function<void(const fs::path&)>& tamper) {
    const fs::path root = temp_.path() / ("served-" + name);
    fs::copy(Tree(), root, fs::copy_options::recursive);
    if (tamper) tamper(root);
    auto nginx = std::make_unique<Nginx>(root, temp_.path() / ("nginx-" + name), Nginx::Options{});
    EXPECT_TRUE(nginx->running());
    return nginx;
  }

  // A player on `fromVersion` (its game changed by `change`) updated against the server; what
  // nginx sent it.
  Fetched Update(const std::string& player, int fromVersion, const Nginx& nginx, std::vector<std::string> options,
                 const std::function<void(const fs::path&)>& change = nullptr) {
    const fs::path game = temp_.path() / player;
    fs::copy(Game(fromVersion), game, fs::copy_options::recursive);
    if (change) change(game);
    const std::size_t before = nginx.AccessLog().size();
    std::vector<std::string> args{"update", "--dir", platform::PathToUtf8(game), nginx.Host()};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult run = Patchctl(args, temp_.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectNewest(game);
    Fetched fetched;
    const auto log = nginx.AccessLog();
    for (std::size_t i = before; i < log.size(); ++i) {
      fetched.bytes += log[i].bytesSent;
      fetched.sent.emplace_back(log[i].uri, log[i].bytesSent);
    }
    return fetched;
  }

  void ExpectNewest(const fs::path& game) {
    EXPECT_TRUE(GameFiles(game) == GameFiles(Game(3))) << "plain files differ from the newest game";
    EXPECT_TRUE(PackEntries(game) == PackEntries(Game(3))) << "pack entries differ from the newest game";
    for (const char* own : {"patchdelta.tmp", "patchdelta.entries", "patchdelta.idx", "datas"}) {
      EXPECT_FALSE(fs::exists(game / own)) << own << " left in the game folder";
    }
  }
  std::vector<std::string> WithKey() const { return {"--publisher-key", publicKey_}; }

  testsupport::TempDir temp_;
  static testsupport::TempDir* shared_;
  static std::string publicKey_;
};

testsupport::TempDir* DeltaUpdateE2E::shared_ = nullptr;
std::string DeltaUpdateE2E::publicKey_;

// 1,0,0,2's archive added an entry to the pack: a player on 1,0,0,1 takes that entry whole and
// the archive's other entry not at all, since 1,0,0,3's archive brings it again (as a delta).
TEST_F(DeltaUpdateE2E, PlayersOnEachEarlierVersionEndIdenticalHavingFetchedLessThanTheWholeFiles) {
  auto nginx = Serve("good", nullptr);
  for (int from : {1, 2}) {
    SCOPED_TRACE("from version " + std::to_string(from));
    const std::string name = "from" + std::to_string(from);
    const Fetched deltas = Update(name + "-deltas", from, *nginx, WithKey());
    const Fetched whole = Update(name + "-whole", from, *nginx, {"--no-delta"});
    EXPECT_TRUE(deltas.Has("/delta/1.0.0.3/data/map.dat."));
    EXPECT_FALSE(deltas.Has("/data/map.dat.z"));
    EXPECT_FALSE(deltas.Has("/pack-1.0.0.2.zip"));
    EXPECT_FALSE(deltas.Has("/pack-1.0.0.3.zip"));
    EXPECT_TRUE(deltas.Has("/delta/1.0.0.3/datas/MAPS/WORLD.MAP."));
    EXPECT_FALSE(whole.Has("/delta/"));
    EXPECT_FALSE(whole.Has("/patchdelta.idx"));
    EXPECT_LT(deltas.bytes * 10, whole.bytes * 9) << deltas.bytes << " with deltas, " << whole.bytes << " without";
    if (from == 1) {
      EXPECT_FALSE(deltas.Has("/delta/1.0.0.2/datas/MAPS/WORLD.MAP."));
      EXPECT_EQ(deltas.Count(WholeEntrySuffix()), 1u);  // the new entry, whole
      EXPECT_LT(deltas.BytesOf("/delta/1.0.0.2/"), whole.BytesOf("/pack-1.0.0.2.zip") / 2);
    }
  }
}

TEST_F(DeltaUpdateE2E, AFileThatMatchesNoBaseIsFetchedWhole) {
  auto nginx = Serve("good", nullptr);
  const Fetched fetched = Update("changed-map", 2, *nginx, {},
                                 [](const fs::path& game) { FlipByte(game / "data" / "map.dat", 1000); });
  EXPECT_TRUE(fetched.Has("/data/map.dat.z"));
  EXPECT_FALSE(fetched.Has("/delta/1.0.0.3/data/"));
  EXPECT_TRUE(fetched.Has("/delta/1.0.0.3/datas/"));  // the pack entries still match their bases
}

// Without the key the damage shows when decoding. A damaged delta costs its item whole: the map,
// or the archive whose new entry came whole.
TEST_F(DeltaUpdateE2E, ADamagedDeltaFallsBackToTheWholeFile) {
  const auto damageMapDelta = [](const fs::path& root) {
    const fs::path delta = MapDelta(root, 2);
    FlipByte(delta, fs::file_size(delta) / 2);
  };
  const auto damageWholeEntry = [](const fs::path& root) {
    for (const auto& file : fs::recursive_directory_iterator(root / "delta" / "1.0.0.2")) {
      if (!platform::PathToUtf8(file.path().filename()).ends_with(WholeEntrySuffix())) continue;
      FlipByte(file.path(), fs::file_size(file.path()) / 2);
      return;
    }
    ADD_FAILURE() << "no whole entry in 1.0.0.2's deltas";
  };
  const struct {
    const char* name;
    int from;
    std::function<void(const fs::path&)> damage;
    std::string damaged, whole;  // the damaged delta's folder, the item then fetched whole
  } cases[] = {{"map", 2, damageMapDelta, "/delta/1.0.0.3/data/map.dat.", "/data/map.dat.z"},
               {"whole-entry", 1, damageWholeEntry, "/delta/1.0.0.2/datas/", "/pack-1.0.0.2.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nginx = Serve(std::string("damaged-") + c.name, c.damage);
    const Fetched fetched = Update(std::string("damaged-") + c.name, c.from, *nginx, {});
    EXPECT_TRUE(fetched.Has(c.damaged));
    EXPECT_TRUE(fetched.Has(c.whole));
    EXPECT_FALSE(fetched.Has("/pack-1.0.0.3.zip"));  // the other items still came as deltas
  }
}

// A delta the index names but the server lacks is asked for once: its item goes to the whole
// file at once, instead of the missing delta being asked for again over the refused window.
TEST_F(DeltaUpdateE2E, ADeltaTheServerLacksIsAskedForOnceAndTheWholeFileFetched) {
  auto nginx = Serve("missing", [](const fs::path& root) { fs::remove(MapDelta(root, 2)); });
  const Fetched fetched = Update("missing", 2, *nginx, WithKey());
  EXPECT_EQ(fetched.Count("/delta/1.0.0.3/data/map.dat."), 1u);
  EXPECT_TRUE(fetched.Has("/data/map.dat.z"));
}

TEST_F(DeltaUpdateE2E, WithTheKeyADeltaTheSignatureDoesNotCoverIsNeverUsed) {
  // A delta that makes the right file, but is not the one signed: made again at another level (the same bytes below level 19 on this data).
  const auto unsignedDelta = [](const fs::path& root) {
    const fs::path delta = MapDelta(root, 2);
    fs::remove(delta);
    const RunResult make = Patchctl({"delta", "make", "--level", "19", platform::PathToUtf8(Game(2) / "data" / "map.dat"),
                                     platform::PathToUtf8(Game(3) / "data" / "map.dat"), platform::PathToUtf8(delta)},
                                    shared_->path());
    ASSERT_EQ(make.exitCode, 0) << make.err;
  };
  const auto unsignedIndex = [](const fs::path& root) {
    std::ofstream(root / "patchdelta.idx", std::ios::app) << "item\textra.dat\t1\n";
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> tamper;
    bool deltaFetched;  // an index the signature does not cover is not read at all
  } cases[] = {{"unsigned-delta", unsignedDelta, true}, {"unsigned-index", unsignedIndex, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nginx = Serve(c.name, c.tamper);
    const Fetched signedRun = Update(std::string(c.name) + "-key", 2, *nginx, WithKey());
    EXPECT_TRUE(signedRun.Has("/data/map.dat.z"));
    EXPECT_EQ(signedRun.Has("/delta/1.0.0.3/data/map.dat."), c.deltaFetched);
    // Without the key the same tree is used as it is.
    const Fetched plain = Update(std::string(c.name) + "-nokey", 2, *nginx, {});
    EXPECT_FALSE(plain.Has("/data/map.dat.z"));
  }
}

TEST_F(DeltaUpdateE2E, AFileARunMadeFromItsDeltasBeforeItWasStoppedIsNotFetchedAgain) {
  auto nginx = Serve("good", nullptr);
  const Fetched fetched = Update("made-before", 2, *nginx, WithKey(), [](const fs::path& game) {
    fs::copy_file(Game(3) / "data" / "map.dat", game / "data" / "map.dat.z.p");
  });
  EXPECT_FALSE(fetched.Has("/data/map.dat"));
  EXPECT_FALSE(fetched.Has("/delta/1.0.0.3/data/"));
}

// An update whose apply stage failed keeps what it fetched and made: with the obstacle gone (a
// folder where the new pack or a file of the update goes), the next run asks only for the
// server's small files and ends as the newest game.
TEST_F(DeltaUpdateE2E, AfterAFailedApplyTheNextRunFetchesNoFileOrDeltaAgain) {
  auto nginx = Serve("good", nullptr);
  for (const char* obstacle : {"Tmp.sac", "readme.txt"}) {
    SCOPED_TRACE(obstacle);
    const fs::path game = temp_.path() / (std::string("failed-") + obstacle);
    fs::copy(Game(2), game, fs::copy_options::recursive);
    fs::remove(game / obstacle);
    fs::create_directories(game / obstacle);
    std::ofstream(game / obstacle / "in-the-way") << "x";
    const std::vector<std::string> update{"update", "--dir", platform::PathToUtf8(game), nginx->Host(), "--publisher-key",
                                          publicKey_};
    const RunResult failed = Patchctl(update, temp_.path());
    ASSERT_EQ(failed.exitCode, 13) << failed.out << failed.err;
    EXPECT_NE(failed.err.find(obstacle), std::string::npos) << failed.err;
    fs::remove_all(game / obstacle);

    const std::size_t before = nginx->AccessLog().size();
    const RunResult resumed = Patchctl(update, temp_.path());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    ExpectNewest(game);
    const auto log = nginx->AccessLog();
    for (std::size_t i = before; i < log.size(); ++i) {
      EXPECT_TRUE(log[i].uri == "/patchver.ini" || log[i].uri == "/patchinfo.pfo" || log[i].uri == "/release.sig" ||
                  log[i].uri == "/release.fresh" || log[i].uri == "/patchdelta.idx")
          << log[i].uri << " fetched again";
    }
  }
}

// Every file under delta/ is one the index names: a release that replaces an item's deltas
// removes the earlier ones (1,0,0,3 replaced 1,0,0,2's map deltas), and keeps those still named
// (1,0,0,2's archive is not released again).
TEST_F(DeltaUpdateE2E, TheTreeKeepsOnlyTheDeltasItsIndexNames) {
  const auto index = delta::ParseDeltaIndex(ReadFile(Tree() / "patchdelta.idx"));
  ASSERT_TRUE(index.ok()) << index.error;
  std::set<std::string> named;
  for (const delta::IndexDelta& d : index.index.deltas) named.insert(d.deltaName);
  std::set<std::string> present;
  for (const std::string& name : FilesBelow(Tree() / "delta")) present.insert("delta/" + name);
  EXPECT_EQ(present, named);
  EXPECT_FALSE(fs::exists(Tree() / "delta" / "1.0.0.2" / "data"));
  EXPECT_TRUE(fs::exists(Tree() / "delta" / "1.0.0.2" / "datas"));
}

// Old deltas a dry run lists and a release removes: only under delta/, a link removed as a name
// and never followed, folders left empty removed; the tree still serves every player.
TEST_F(DeltaUpdateE2E, AReleaseRemovesTheOldDeltasOnlyInsideItsDeltaFolder) {
  const fs::path tree = temp_.path() / "tree", game4 = temp_.path() / "game4", outside = temp_.path() / "outside.txt";
  fs::copy(Tree(), tree, fs::copy_options::recursive);
  fs::copy(Game(3), game4, fs::copy_options::recursive);
  std::ofstream(game4 / "data" / "map.dat", std::ios::app) << "a fourth version of the map";
  ASSERT_EQ(Patchctl({"version", "set", "1,0,0,4", "--dir", platform::PathToUtf8(game4)}, temp_.path()).exitCode, 0);
  std::ofstream(outside) << "not the tree's";
  fs::create_directories(tree / "delta" / "9.9.9.9" / "x");
  std::ofstream(tree / "delta" / "9.9.9.9" / "x" / "old.delta") << "left by hand";
  fs::create_symlink(outside, tree / "delta" / "1.0.0.3" / "link");
  std::ofstream(tree / "keep.delta") << "beside the delta folder";
  const std::vector<std::string> mapDeltas = {"delta/1.0.0.3/data/" + platform::PathToUtf8(MapDelta(Tree(), 1).filename()),
                                               "delta/1.0.0.3/data/" + platform::PathToUtf8(MapDelta(Tree(), 2).filename())};
  const std::vector<std::string> release{"release",  "--old",    platform::PathToUtf8(Game(3)),
                                         "--old",    platform::PathToUtf8(Game(2)), "--new",
                                         platform::PathToUtf8(game4), "--server", platform::PathToUtf8(tree),
                                         "--sign",   platform::PathToUtf8(Key())};
  std::uint64_t estimate = 0;  // what the release says a player on 1,0,0,2 downloads with deltas
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "release");
    std::vector<std::string> args = release;
    args.insert(args.begin(), "--json");
    if (dryRun) args.push_back("--dry-run");
    const RunResult run = Patchctl(args, temp_.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json plan = nlohmann::json::parse(run.out);
    const auto old = plan["oldDeltas"].get<std::vector<std::string>>();
    for (const auto& download : plan["downloads"]) {
      if (download["from"] == "1,0,0,2") estimate = download["bytesWithDeltas"].get<std::uint64_t>();
    }
    for (const std::string& name : {std::string("delta/1.0.0.3/link"), std::string("delta/9.9.9.9/x/old.delta"),
                                    mapDeltas[0], mapDeltas[1]}) {
      EXPECT_NE(std::find(old.begin(), old.end(), name), old.end()) << name;
    }
    EXPECT_EQ(std::count_if(old.begin(), old.end(), [](const std::string& n) { return !n.starts_with("delta/"); }), 0);
    EXPECT_EQ(fs::exists(tree / "delta" / "9.9.9.9"), dryRun);
    EXPECT_EQ(fs::is_symlink(tree / "delta" / "1.0.0.3" / "link"), dryRun);
    EXPECT_EQ(fs::exists(tree / mapDeltas[0]), dryRun);
  }
  EXPECT_EQ(ReadFile(outside), "not the tree's");
  EXPECT_EQ(ReadFile(tree / "keep.delta"), "beside the delta folder");
  EXPECT_TRUE(fs::exists(tree / "delta" / "1.0.0.2" / "datas"));  // still named
  // A player on 1,0,0,2 still updates with deltas from the signed tree, downloading what the
  // release said it would.
  auto nginx = std::make_unique<Nginx>(tree, temp_.path() / "nginx-pruned", Nginx::Options{});
  ASSERT_TRUE(nginx->running());
  const fs::path player = temp_.path() / "pruned-player";
  fs::copy(Game(2), player, fs::copy_options::recursive);
  const RunResult update = Patchctl(
      {"--json", "update", "--dir", platform::PathToUtf8(player), nginx->Host(), "--publisher-key", publicKey_}, temp_.path());
  ASSERT_EQ(update.exitCode, 0) << update.out << update.err;
  EXPECT_EQ(ReadFile(player / "data" / "map.dat"), ReadFile(game4 / "data" / "map.dat"));
  std::uint64_t planned = 0;
  std::istringstream events(update.out);
  for (std::string line; std::getline(events, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "plan") planned += event["bytes"].get<std::uint64_t>();
  }
  EXPECT_EQ(planned, estimate);
}

}  // namespace
}  // namespace e2e
