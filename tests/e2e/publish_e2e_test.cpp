// patchctl publish against a real origin: rclone pushes to a WebDAV server (rclone serve webdav)
// over the folder nginx serves to players, while players update from nginx in a loop and
// publishes are killed at random points and run again.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/clock.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plain files of the game folder as a release makes them (the bookkeeping of an install and the
// pack left out: the pack's entries are checked by the update itself against the signed release).
std::map<std::string, std::string> GameFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) {
    if (name == "GameVersionManage.ini" || name == "release.trust" || name == "patchver.txt" ||
        name.starts_with("Datas."))
      continue;
    files[name] = ReadFile(dir / platform::PathFromUtf8(name));
  }
  return files;
}

// The small lists, in the order a publish puts them in place.
const std::vector<std::string> kLists = {"patchver.ini", "patchinfo.pfo", "release.sig", "release.fresh"};

bool IsList(const std::string& name) { return std::find(kLists.begin(), kLists.end(), name) != kLists.end(); }

// Files of both trees, lists and the publisher's own aside, whose bytes differ.
std::vector<std::string> ChangedUnderTheSameName(const fs::path& before, const fs::path& after) {
  std::vector<std::string> names;
  for (const std::string& name : FilesBelow(after)) {
    if (IsList(name) || name.starts_with(".")) continue;
    const fs::path old = before / platform::PathFromUtf8(name);
    if (fs::exists(old) && ReadFile(old) != ReadFile(after / platform::PathFromUtf8(name))) names.push_back(name);
  }
  return names;
}

// Waits until the origin serves `name` as `tree` holds it: a publish has put it in place.
bool WaitUntilServed(const fs::path& origin, const fs::path& tree, const std::string& name) {
  const std::string bytes = ReadFile(tree / name);
  for (int wait = 0; wait < 2000; ++wait) {
    if (fs::exists(origin / name) && ReadFile(origin / name) == bytes) return true;
    platform::SleepMilliseconds(5);
  }
  return false;
}

class PublishE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees", {"--versions", "3"}));
    const auto key = MakePublisherKey(At("publisher.key"), temp_.path());
    ASSERT_TRUE(key);
    publicKey_ = *key;
    Release(At("tree-a"), 1, 2);
    fs::copy(At("tree-a"), At("tree-b"), fs::copy_options::recursive);
    Release(At("tree-b"), 2, 3);
    fs::create_directories(At("origin"));
    nginx_ = std::make_unique<Nginx>(At("origin"), At("nginx"), Nginx::Options{});
    ASSERT_TRUE(nginx_->running());
    davPort_ = nginx_->port() + 1;
    dav_.emplace(*Child::Start({"rclone", "serve", "webdav", "--addr", "127.0.0.1:" + std::to_string(davPort_),
                                platform::PathToUtf8(At("origin"))},
                               {temp_.path(), At("dav.out"), At("dav.err")}));
    platform::SleepMilliseconds(500);
  }

  void Release(const fs::path& server, int from, int to) {
    fs::create_directories(server);
    const RunResult run = Patchctl({"release", "--old", platform::PathToUtf8(tree(from)), "--new",
                                    platform::PathToUtf8(tree(to)), "--server", platform::PathToUtf8(server), "--sign",
                                    platform::PathToUtf8(At("publisher.key"))},
                                   temp_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  std::vector<std::string> PublishArgs(const fs::path& tree, const std::string& keepOld = "0") const {
    return {platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "--json", "publish",
            platform::PathToUtf8(tree), ":webdav,url='http://127.0.0.1:" + std::to_string(davPort_) + "':",
            "--check-url", "http://" + nginx_->Host() + "/", "--keep-old", keepOld};
  }
  RunResult Publish(const fs::path& tree, const std::string& keepOld = "0") {
    const auto args = PublishArgs(tree, keepOld);
    return Patchctl(std::vector<std::string>(args.begin() + 1, args.end()), temp_.path());
  }
  // A player at version 1 updates from nginx; its exit code, and a failure text unless it ended
  // on version 2 or 3 byte for byte.
  std::optional<std::string> PlayerFailure(const fs::path& game) {
    fs::create_directories(game.parent_path());
    fs::copy(tree(1), game, fs::copy_options::recursive);
    const RunResult run = Patchctl({"update", "--dir", platform::PathToUtf8(game), nginx_->Host(), "--publisher-key",
                                    publicKey_, "--stall-timeout", "10"},
                                   temp_.path());
    const auto files = GameFiles(game);
    if (run.exitCode == 0 && (files == GameFiles(tree(2)) || files == GameFiles(tree(3)))) return std::nullopt;
    return "exit " + std::to_string(run.exitCode) + ": " + run.err;
  }
  // Requests nginx answered 404, but for the delta index these trees have none of (a player that
  // finds none fetches items whole).
  std::vector<std::string> NotFound() {
    std::vector<std::string> uris;
    for (const AccessEntry& entry : nginx_->AccessLog())
      if (entry.status == 404 && entry.uri != "/patchdelta.idx") uris.push_back(entry.uri);
    return uris;
  }

  fs::path tree(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path At(const char* relative) const { return temp_.path() / platform::PathFromUtf8(relative); }

  testsupport::TempDir temp_;
  std::string publicKey_;
  std::unique_ptr<Nginx> nginx_;
  int davPort_ = 0;
  std::optional<Child> dav_;
};

TEST_F(PublishE2E, UnchangedTreeSendsNothingAndFilesOutOfTheListsGoAfterTheGrace) {
  const RunResult first = Publish(At("tree-a"));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("\"checked\""), std::string::npos);
  const RunResult again = Publish(At("tree-a"));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("\"newFiles\": 0,\n  \"installRecords\": 0,\n  \"lists\": 0"), std::string::npos) << again.out;
  // A file out of the lists stays while its grace lasts, and goes once it is over.
  std::ofstream(At("tree-a") / "old.txt") << "old";
  ASSERT_EQ(Publish(At("tree-a")).exitCode, 0);
  fs::remove(At("tree-a") / "old.txt");
  auto args = PublishArgs(At("tree-a"));
  args.back() = "1h";
  ASSERT_EQ(Patchctl(std::vector<std::string>(args.begin() + 1, args.end()), temp_.path()).exitCode, 0);
  EXPECT_TRUE(fs::exists(At("origin/old.txt")));
  ASSERT_EQ(Publish(At("tree-a")).exitCode, 0);
  EXPECT_FALSE(fs::exists(At("origin/old.txt")));
}

// Players update from nginx while the next release is published, each publish killed at a random
// point and run again until one finishes: first right after each small list that changes is put
// in place (the lists left switched halfway), then at random times. No request meets a missing
// file, no player is refused, and every player ends on the old or the new game byte for byte.
TEST_F(PublishE2E, PlayersUpdatingWhilePublishesAreKilledEndOnTheOldOrTheNewGame) {
  ASSERT_EQ(Publish(At("tree-a"), "1h").exitCode, 0);
  std::vector<std::string> killAfter;
  for (const std::string& list : kLists)
    if (ReadFile(At("tree-a") / list) != ReadFile(At("tree-b") / list)) killAfter.push_back(list);
  ASSERT_GE(killAfter.size(), 3u);
  std::atomic<bool> publishing{true};
  std::atomic<int> runs{0}, refused{0};
  std::vector<std::string> failures;
  std::thread player([&] {
    for (int i = 0; publishing || i < 2; ++i) {
      const auto failure = PlayerFailure(At("players") / std::to_string(i));
      ++runs;
      if (!failure) continue;
      if (failure->starts_with("exit 13:")) ++refused;
      failures.push_back("run " + std::to_string(i) + " " + *failure);
    }
  });
  std::mt19937 random(7);
  for (std::size_t attempt = 0; attempt < killAfter.size() + 5; ++attempt) {
    auto child = Child::Start(PublishArgs(At("tree-b"), "1h"), {temp_.path(), At("publish.out"), At("publish.err")});
    ASSERT_TRUE(child);
    if (attempt < killAfter.size()) {
      EXPECT_TRUE(WaitUntilServed(At("origin"), At("tree-b"), killAfter[attempt])) << killAfter[attempt];
    } else {
      platform::SleepMilliseconds(100 + random() % 600);
    }
    child->Signal(SIGKILL);
    child->Wait(10s);
    platform::SleepMilliseconds(1000);  // players meet what the killed publish left
  }
  const RunResult finished = Publish(At("tree-b"), "1h");
  publishing = false;
  player.join();
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(NotFound(), std::vector<std::string>{});
  int copies = 0;
  for (const AccessEntry& entry : nginx_->AccessLog()) copies += entry.uri.starts_with("/byhash/") ? 1 : 0;
  std::cout << runs << " player runs, " << refused << " refused, " << copies << " copies fetched by hash\n";
  const RunResult unchanged = Publish(At("tree-b"), "1h");
  EXPECT_NE(unchanged.out.find("\"newFiles\": 0,\n  \"installRecords\": 0,\n  \"lists\": 0"), std::string::npos)
      << unchanged.out;
}

// What a player meets while lists are switched, or after a publish was killed among them: each
// served file from the old release (tree-a) or the new (tree-b), both published. The player takes
// one whole release, the one of the manifest it ends up with.
TEST_F(PublishE2E, APlayerMeetingListsOfTwoReleasesTakesOneWholeRelease) {
  ASSERT_EQ(Publish(At("tree-a"), "1h").exitCode, 0);
  ASSERT_EQ(Publish(At("tree-b"), "1h").exitCode, 0);
  const std::vector<std::string> replaced = ChangedUnderTheSameName(At("tree-a"), At("tree-b"));
  ASSERT_FALSE(replaced.empty());
  const struct {
    const char* what;
    const char* lists;  // patchver.ini and patchinfo.pfo
    const char* manifest;
    const char* freshness;
    const char* replacedFiles;
    int version;
  } cases[] = {
      {"the new manifest, the old lists", "tree-a", "tree-b", "tree-b", "tree-b", 3},
      {"the old manifest, the new lists", "tree-b", "tree-a", "tree-a", "tree-b", 2},
      {"the new manifest, the old freshness record", "tree-b", "tree-b", "tree-a", "tree-b", 2},
      {"the old manifest, the new freshness record", "tree-a", "tree-a", "tree-b", "tree-b", 3},
      {"the old release with files replaced in place", "tree-a", "tree-a", "tree-a", "tree-b", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto serve = [&](const std::string& name, const char* from) {
      fs::copy_file(At(from) / platform::PathFromUtf8(name), At("origin") / platform::PathFromUtf8(name),
                    fs::copy_options::overwrite_existing);
    };
    for (const char* list : {"patchver.ini", "patchinfo.pfo"}) serve(list, c.lists);
    serve("release.sig", c.manifest);
    serve("release.fresh", c.freshness);
    for (const std::string& name : replaced) serve(name, c.replacedFiles);
    const fs::path game = At("cases") / c.what;
    EXPECT_EQ(PlayerFailure(game), std::nullopt);
    EXPECT_TRUE(GameFiles(game) == GameFiles(tree(c.version))) << "not the game at version " << c.version;
  }
  EXPECT_EQ(NotFound(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
