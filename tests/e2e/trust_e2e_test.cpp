// The root of trust end to end: a tree released and signed by patchctl, its root records written
// by patchctl root, served by nginx and updated by patchctl update as launchers built with the
// root keys (or with the release key alone, as launchers before the root of trust) update from it,
// through a release key rotation and a root key rotation, past records that must not hold (a root
// signed by too few keys, a frozen server's older release), from far behind the newest root;
// expiry and refresh; and what the publisher's tools refuse to sign. Written once: the publisher's
// steps run the Linux patchctl; the players are trust_e2e_test's Linux patchctl or
// wine_trust_e2e_test's Windows patchctl.exe under Wine (see patchctl_system.h).
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/pack_entries.h"
#include "e2e/patchctl_system.h"
#include "engine/trust_state.h"
#include "platform/path_text.h"
#include "signing/root_record.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 13;
constexpr std::int64_t kYear2100 = 4102444800;

// What a player's launcher was built with: the release key k1 alone (before the root of trust),
// the keys of root version 1, or root keys that first sign a later version.
enum class Launcher { kReleaseKey, kRootV1, kLaterRoot };

// A player updating from 1,0,0,1 (its game folder kept between steps) and what it must end with.
struct Player {
  const char* name;
  Launcher launcher;
  int exitCode;
  const char* message;  // part of what it prints; "" when it updates
  int game;             // the game version its files are: 2 updated, 1 nothing installed
  int root;             // the root version its release.trust remembers; 0 none
};

// The bookkeeping of an install and its data pack, which the comparison of plain files leaves out
// (the pack is compared entry by entry).
bool IsLeftOut(const std::string& name) {
  return name == "patchver.txt" || name == "GameVersionManage.ini" || name == "release.time" ||
         name == "release.trust" || name == "Datas.sai" || name == "Datas.sac" || name == "TestServer.dat";
}

std::map<std::string, std::string> PlainFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) {
    if (!IsLeftOut(name)) files[name] = ReadFile(dir / platform::PathFromUtf8(name));
  }
  return files;
}

signing::PublicKey PublicKeyOf(const std::string& text) { return *signing::ParsePublicKey(text); }

class TrustE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = system_->Missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees", {"--versions", "2"}));
    for (const char* name : {"k1", "k2", "ra", "rb", "rc", "rd"}) {
      const auto key = MakePublisherKey(KeyFile(name), temp_.path());
      ASSERT_TRUE(key);
      public_[name] = *key;
    }
    fs::create_directories(tree());
    ASSERT_EQ(Run({"release", "--old", Utf8(Game(1)), "--new", Utf8(Game(2)), "--server", Utf8(tree()), "--sign",
                   Utf8(KeyFile("k1"))})
                  .exitCode,
              0);
    nginx_ = std::make_unique<Nginx>(tree(), temp_.path() / "nginx", Nginx::Options{});
    ASSERT_TRUE(nginx_->running());
  }
  static std::string Utf8(const fs::path& path) { return platform::PathToUtf8(path); }
  // The publisher's patchctl.
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  fs::path Game(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path KeyFile(const std::string& name) const { return temp_.path() / (name + ".key"); }
  fs::path tree() const { return temp_.path() / "served"; }
  fs::path rootFolder() const { return tree() / "root"; }
  std::string Keys(const std::string& a, const std::string& b = "") const {
    return public_.at(a) + (b.empty() ? "" : "," + public_.at(b));
  }
  // The root command with the secret root keys named.
  RunResult Root(std::vector<std::string> args, const std::vector<std::string>& signers) {
    args.insert(args.begin(), "root");
    for (const std::string& signer : signers) args.insert(args.end(), {"--key", Utf8(KeyFile(signer))});
    args.push_back(Utf8(rootFolder()));
    return Run(args);
  }
  RunResult Sign(const std::string& key, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"sign", "--key", Utf8(KeyFile(key))};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(Utf8(tree()));
    return Run(args);
  }
  // The game folder of a player, at 1,0,0,1 when it is first named.
  fs::path PlayerFolder(const std::string& player) const {
    const fs::path game = temp_.path() / ("player-" + player);
    if (!fs::exists(game)) fs::copy(Game(1), game, fs::copy_options::recursive);
    return game;
  }
  // The player's patchctl update with these launcher keys.
  RunResult Update(const std::string& player, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"update", "--dir", system_->PathAsSeen(PlayerFolder(player)), nginx_->Host()};
    args.insert(args.end(), keys.begin(), keys.end());
    return RunProgram(system_->Command(args), temp_.path() / "update.out", temp_.path() / "update.err");
  }
  std::vector<std::string> KeysOf(Launcher launcher) const {
    switch (launcher) {
      case Launcher::kReleaseKey: return {"--publisher-key", public_.at("k1")};
      case Launcher::kRootV1: return {"--root-keys", Keys("ra", "rb"), "--root-threshold", "2"};
      case Launcher::kLaterRoot: return {"--root-keys", Keys("rc", "rd"), "--root-threshold", "2"};
    }
    return {};
  }
  std::uint64_t RememberedRoot(const std::string& player) const {
    const auto state = engine::ParseTrustState(ReadFile(PlayerFolder(player) / "release.trust"));
    return state && state->root ? state->root->version : 0;
  }
  void Expect(const char* step, std::initializer_list<Player> players) {
    for (const Player& player : players) {
      SCOPED_TRACE(std::string(step) + ": " + player.name);
      const RunResult run = Update(player.name, KeysOf(player.launcher));
      EXPECT_EQ(run.exitCode, player.exitCode) << run.out << run.err;
      EXPECT_NE((run.out + run.err).find(player.message), std::string::npos) << run.out << run.err;
      const fs::path folder = PlayerFolder(player.name);
      EXPECT_TRUE(PlainFiles(folder) == PlainFiles(Game(player.game))) << "not the files of game " << player.game;
      EXPECT_TRUE(PackEntries(folder) == PackEntries(Game(player.game)));
      EXPECT_EQ(RememberedRoot(player.name), static_cast<std::uint64_t>(player.root));
    }
  }

  // A player whose release.trust remembers root 1 and, under k1, a release and a freshness record
  // signed in the year 2100 (taken by a launcher that did not yet refuse a time in the future).
  void RememberTheYear2100(const std::string& player) {
    engine::TrustState state;
    state.root = signing::ParseRootRecord(ReadFile(rootFolder() / "1.root"))->record;
    state.accepted.Raise(PublicKeyOf(public_.at("k1")), {kYear2100, kYear2100});
    ASSERT_TRUE(platform::WriteWholeFile(PlayerFolder(player) / "release.trust", engine::FormatTrustState(state)));
  }
  // root/2.root as no publisher's tool writes it: naming k2, signed by ra alone of root 1's two
  // root keys (and by rc, its own one root key).
  std::string RootSignedByTooFew() const {
    signing::RootRecord next = signing::ParseRootRecord(ReadFile(rootFolder() / "1.root"))->record;
    next.version = 2;
    next.threshold = 1;
    next.rootKeys = {PublicKeyOf(public_.at("rc"))};
    next.releaseKeys = {PublicKeyOf(public_.at("k2"))};
    std::vector<signing::SecretKey> signers;
    for (const char* name : {"ra", "rc"}) signers.push_back(*signing::ParseSecretKey(ReadFile(KeyFile(name))));
    return signing::SignRootRecord(next, signers);
  }
  // The tree's release.sig and release.fresh swapped with the copies kept in `kept`.
  void SwapReleaseRecords(const fs::path& kept) {
    fs::create_directories(kept);
    for (const char* name : {"release.sig", "release.fresh"}) {
      fs::rename(tree() / name, kept / "swapping");
      if (fs::exists(kept / name)) fs::rename(kept / name, tree() / name);
      fs::rename(kept / "swapping", kept / name);
    }
  }

  std::unique_ptr<PatchctlSystem> system_ = MakePatchctlSystem();
  testsupport::TempDir temp_;
  std::map<std::string, std::string> public_;
  std::unique_ptr<Nginx> nginx_;
};

constexpr char kNotSigned[] = "没有有效的发行商签名";
constexpr char kOlder[] = "比已安装的发布旧";

TEST_F(TrustE2E, LaunchersFollowTheRootThroughBothRotations) {
  Expect("before the root", {{"key-before-root", Launcher::kReleaseKey, 0, "", 2, 0}});

  // Version 1 names the key launchers in the field hold: they update as before. The records of
  // the first signing are kept as a server frozen since would serve them; the tree is signed again
  // a second later.
  ASSERT_EQ(
      Root({"init", "--root-keys", Keys("ra", "rb"), "--threshold", "2", "--release-keys", Keys("k1")}, {"ra", "rb"})
          .exitCode,
      0);
  SwapReleaseRecords(temp_.path() / "frozen");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(Sign("k1").exitCode, 0);
  RememberTheYear2100("stuck-in-2100");
  Expect("root 1", {{"key-at-1", Launcher::kReleaseKey, 0, "", 2, 0},
                    {"root-at-1", Launcher::kRootV1, 0, "", 2, 1},
                    {"stuck-in-2100", Launcher::kRootV1, kExitFailed, kOlder, 1, 1}});

  // A frozen server serves the older release, validly signed, to an install that took the newer.
  fs::copy_file(PlayerFolder("root-at-1") / "release.trust", PlayerFolder("frozen") / "release.trust");
  SwapReleaseRecords(temp_.path() / "frozen");
  Expect("frozen server", {{"frozen", Launcher::kRootV1, kExitFailed, kOlder, 1, 1}});
  SwapReleaseRecords(temp_.path() / "frozen");

  // A version 2 that too few of version 1's root keys signed never replaces version 1.
  ASSERT_TRUE(platform::WriteWholeFile(rootFolder() / "2.root", RootSignedByTooFew()));
  Expect("root 2 signed by too few",
         {{"too-few", Launcher::kRootV1, kExitFailed, "too few root keys of the version before it", 1, 1}});
  fs::remove(rootFolder() / "2.root");

  // One root key is not a threshold: nothing is written.
  EXPECT_NE(Root({"rotate-release-key", "--release-keys", Keys("k2")}, {"ra"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(rootFolder() / "2.root"));
  ASSERT_EQ(Root({"rotate-release-key", "--release-keys", Keys("k2")}, {"ra", "rb"}).exitCode, 0);
  EXPECT_NE(Sign("k1").exitCode, 0) << "signed with a key the root no longer names";
  ASSERT_EQ(Sign("k2").exitCode, 0);
  // The new key clears what the old one made an install remember, the year 2100 too.
  Expect("root 2", {{"key-at-2", Launcher::kReleaseKey, kExitFailed, kNotSigned, 1, 0},
                    {"root-at-2", Launcher::kRootV1, 0, "", 2, 2},
                    {"stuck-in-2100", Launcher::kRootV1, 0, "", 2, 2}});

  // New root keys, signed by a threshold of the old ones and of the new ones.
  EXPECT_NE(
      Root({"rotate-root-keys", "--root-keys", Keys("rc", "rd"), "--threshold", "2"}, {"ra", "rb", "rc"}).exitCode, 0);
  ASSERT_EQ(Root({"rotate-root-keys", "--root-keys", Keys("rc", "rd"), "--threshold", "2"}, {"ra", "rb", "rc", "rd"})
                .exitCode,
            0);
  EXPECT_EQ(Run({"root", "verify", "--root-keys", Keys("ra", "rb"), "--threshold", "2", Utf8(rootFolder())}).exitCode,
            0);
  Expect("root 3", {{"root-at-3", Launcher::kRootV1, 0, "", 2, 3}});

  // A launcher that remembers root 3 never goes back: a tree whose root stops at 1, signed by the
  // key root 1 named, is refused.
  fs::rename(rootFolder() / "3.root", temp_.path() / "3.root");
  fs::rename(rootFolder() / "2.root", temp_.path() / "2.root");
  ASSERT_EQ(Sign("k1").exitCode, 0);
  Expect("back at root 1", {{"root-at-3", Launcher::kRootV1, kExitFailed, kNotSigned, 2, 3},
                            {"fresh-at-back", Launcher::kRootV1, 0, "", 2, 1}});
}

// Forty root versions: 2 to 39 name k1 again, 35 hands the root to the keys rc and rd, 40 names
// k2, which signs the tree. A launcher built with version 1 walks at most 32 versions a run; one
// built with the keys of version 35 finds its first root there.
TEST_F(TrustE2E, ALauncherFarBehindTheRootWalksToItInRuns) {
  ASSERT_EQ(
      Root({"init", "--root-keys", Keys("ra", "rb"), "--threshold", "2", "--release-keys", Keys("k1")}, {"ra", "rb"})
          .exitCode,
      0);
  for (int version = 2; version <= 40; ++version) {
    SCOPED_TRACE(version);
    const RunResult run =
        version == 35 ? Root({"rotate-root-keys", "--root-keys", Keys("rc", "rd"), "--threshold", "2"},
                             {"ra", "rb", "rc", "rd"})
                      : Root({"rotate-release-key", "--release-keys", Keys(version == 40 ? "k2" : "k1")},
                             version < 35 ? std::vector<std::string>{"ra", "rb"} : std::vector<std::string>{"rc", "rd"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  ASSERT_EQ(Sign("k2").exitCode, 0);
  Expect("root 40", {{"behind", Launcher::kRootV1, kExitFailed, "root/33.root", 1, 32},
                     {"behind", Launcher::kRootV1, 0, "", 2, 40},
                     {"built-at-35", Launcher::kLaterRoot, 0, "", 2, 40}});
}

TEST_F(TrustE2E, AnExpiredTreeIsRefusedUntilItIsRefreshed) {
  ASSERT_EQ(Root({"init", "--root-keys", Keys("ra"), "--release-keys", Keys("k1")}, {"ra"}).exitCode, 0);
  ASSERT_EQ(Sign("k1", {"--expires", "1s"}).exitCode, 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::vector<std::string> launcher{"--root-keys", Keys("ra"), "--clock-skew", "1"};
  const RunResult expired = Update("expired", launcher);
  EXPECT_EQ(expired.exitCode, kExitFailed);
  EXPECT_NE(expired.err.find("过期"), std::string::npos) << expired.err;
  ASSERT_EQ(Run({"refresh", "--key", Utf8(KeyFile("k1")), Utf8(tree())}).exitCode, 0);
  const RunResult refreshed = Update("expired", launcher);
  EXPECT_EQ(refreshed.exitCode, 0) << refreshed.err;
}

TEST_F(TrustE2E, ASigningTimeInTheFutureIsRefusedBeforeAnythingIsSigned) {
  const std::string before = ReadFile(tree() / "release.sig");
  const struct {
    const char* what;
    std::string signedAt;
    bool signs;
  } cases[] = {
      {"the year 2100", "4102444800", false},
      {"an hour ahead", std::to_string(std::time(nullptr) + 3600), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Sign("k1", {"--signed-at", c.signedAt});
    EXPECT_EQ(run.exitCode == 0, c.signs) << run.err;
    EXPECT_EQ(ReadFile(tree() / "release.sig") == before, !c.signs);
  }
  // A launcher remembers the hour-ahead release, within the allowance.
  EXPECT_EQ(Update("ahead", KeysOf(Launcher::kReleaseKey)).exitCode, 0);
}

}  // namespace
}  // namespace e2e
