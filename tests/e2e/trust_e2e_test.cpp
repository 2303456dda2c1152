// The root of trust end to end: a tree released and signed by patchctl, its root records written
// by patchctl root, served by nginx and updated by patchctl update as launchers built with the
// root keys (or with the release key alone, as launchers before the root of trust) update from it,
// through a release key rotation and a root key rotation; expiry and refresh; and what the
// publisher's tools refuse to sign.
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 13;

class TrustE2E : public ::testing::Test {
 protected:
  void SetUp() override {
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
  // A player at 1,0,0,1 (its game folder kept between steps) updating with these launcher keys.
  RunResult Update(const std::string& player, const std::vector<std::string>& keys) {
    const fs::path game = temp_.path() / ("player-" + player);
    if (!fs::exists(game)) fs::copy(Game(1), game, fs::copy_options::recursive);
    std::vector<std::string> args{"update", "--dir", Utf8(game), nginx_->Host()};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args);
  }
  std::vector<std::string> RootLauncherV1() const { return {"--root-keys", Keys("ra", "rb"), "--root-threshold", "2"}; }
  std::vector<std::string> OldLauncher() const { return {"--publisher-key", public_.at("k1")}; }

  testsupport::TempDir temp_;
  std::map<std::string, std::string> public_;
  std::unique_ptr<Nginx> nginx_;
};

struct Launcher {
  const char* player;
  bool root;  // built with root v1's keys; else with the release key k1
  int exitCode;
};

TEST_F(TrustE2E, LaunchersFollowTheRootThroughBothRotations) {
  const auto check = [&](const char* step, std::initializer_list<Launcher> launchers) {
    for (const Launcher& launcher : launchers) {
      SCOPED_TRACE(std::string(step) + ": " + launcher.player);
      const RunResult run = Update(launcher.player, launcher.root ? RootLauncherV1() : OldLauncher());
      EXPECT_EQ(run.exitCode, launcher.exitCode) << run.out << run.err;
    }
  };
  // Version 1 names the key launchers in the field hold: they update as before.
  ASSERT_EQ(
      Root({"init", "--root-keys", Keys("ra", "rb"), "--threshold", "2", "--release-keys", Keys("k1")}, {"ra", "rb"})
          .exitCode,
      0);
  ASSERT_EQ(Sign("k1").exitCode, 0);
  check("root 1", {{"old-at-1", false, 0}, {"root-at-1", true, 0}});

  // One root key is not a threshold: nothing is written.
  EXPECT_NE(Root({"rotate-release-key", "--release-keys", Keys("k2")}, {"ra"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(rootFolder() / "2.root"));
  ASSERT_EQ(Root({"rotate-release-key", "--release-keys", Keys("k2")}, {"ra", "rb"}).exitCode, 0);
  EXPECT_NE(Sign("k1").exitCode, 0) << "signed with a key the root no longer names";
  ASSERT_EQ(Sign("k2").exitCode, 0);
  check("root 2", {{"old-at-2", false, kExitFailed}, {"root-at-2", true, 0}});

  // New root keys, signed by a threshold of the old ones and of the new ones.
  EXPECT_NE(
      Root({"rotate-root-keys", "--root-keys", Keys("rc", "rd"), "--threshold", "2"}, {"ra", "rb", "rc"}).exitCode, 0);
  ASSERT_EQ(Root({"rotate-root-keys", "--root-keys", Keys("rc", "rd"), "--threshold", "2"}, {"ra", "rb", "rc", "rd"})
                .exitCode,
            0);
  EXPECT_EQ(Run({"root", "verify", "--root-keys", Keys("ra", "rb"), "--threshold", "2", Utf8(rootFolder())}).exitCode,
            0);
  check("root 3", {{"root-at-3", true, 0}});

  // A launcher that remembers root 3 never goes back: a tree whose root stops at 1, signed by the
  // key root 1 named, is refused.
  fs::rename(rootFolder() / "3.root", temp_.path() / "3.root");
  fs::rename(rootFolder() / "2.root", temp_.path() / "2.root");
  ASSERT_EQ(Sign("k1").exitCode, 0);
  check("back at root 1", {{"root-at-3", true, kExitFailed}, {"fresh-at-back", true, 0}});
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
  EXPECT_EQ(Update("ahead", OldLauncher()).exitCode, 0);
}

}  // namespace
}  // namespace e2e
