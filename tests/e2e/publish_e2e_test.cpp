// patchctl publish against a real origin: rclone pushes to a WebDAV server (rclone serve webdav)
// over the folder nginx serves to players, while players update from nginx in a loop and
// publishes are killed at random points and run again.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <filesystem>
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

// Files of both trees, lists aside, whose bytes differ.
std::vector<std::string> ChangedUnderTheSameName(const fs::path& before, const fs::path& after) {
  std::vector<std::string> names;
  for (const std::string& name : FilesBelow(after)) {
    if (name.find('/') == std::string::npos && (name.starts_with("patch") || name == "release.sig")) continue;
    const fs::path old = before / platform::PathFromUtf8(name);
    if (fs::exists(old) && ReadFile(old) != ReadFile(after / platform::PathFromUtf8(name))) names.push_back(name);
  }
  return names;
}

bool NamesReplacedFile(const std::string& error, const std::vector<std::string>& replaced) {
  for (const std::string& name : replaced)
    if (error.find("differs from the signed release: " + name + "\n") != std::string::npos) return true;
  return false;
}

bool NamesHalfSwitchedList(const std::string& error) {
  for (const char* list : {"patchver.ini", "patchinfo.pfo"})
    if (error.find(std::string("differs from the signed release: ") + list + "\n") != std::string::npos) return true;
  return error.find("release.fresh") != std::string::npos;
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

  std::vector<std::string> PublishArgs(const fs::path& tree) const {
    return {platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "--json", "publish",
            platform::PathToUtf8(tree), ":webdav,url='http://127.0.0.1:" + std::to_string(davPort_) + "':",
            "--check-url", "http://" + nginx_->Host() + "/", "--keep-old", "0"};
  }
  RunResult Publish(const fs::path& tree) {
    const auto args = PublishArgs(tree);
    return Patchctl(std::vector<std::string>(args.begin() + 1, args.end()), temp_.path());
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
// point and run again until one finishes: no request meets a missing file, and every player ends
// on the old or the new game byte for byte.
TEST_F(PublishE2E, PlayersUpdatingWhilePublishesAreKilledEndOnTheOldOrTheNewGame) {
  ASSERT_EQ(Publish(At("tree-a")).exitCode, 0);
  std::atomic<bool> publishing{true};
  std::atomic<int> runs{0}, refusedOnReplaced{0}, refusedMidSwitch{0};
  const std::vector<std::string> replaced = ChangedUnderTheSameName(At("tree-a"), At("tree-b"));
  std::vector<std::string> failures;
  std::thread player([&] {
    for (int i = 0; publishing || i < 2; ++i) {
      const fs::path game = At("players") / std::to_string(i);
      fs::create_directories(game.parent_path());
      fs::copy(tree(1), game, fs::copy_options::recursive);
      const RunResult run = Patchctl({"update", "--dir", platform::PathToUtf8(game), nginx_->Host(), "--publisher-key",
                                      publicKey_, "--stall-timeout", "10"},
                                     temp_.path());
      ++runs;
      const auto files = GameFiles(game);
      if (run.exitCode == 0 && (files == GameFiles(tree(2)) || files == GameFiles(tree(3)))) continue;
      // A file the new release changed under the same name (publish warns of them) may reach a
      // player of the old one in the moment before the lists switch: refused, nothing installed.
      if (run.exitCode == 13 && files == GameFiles(tree(1)) && NamesReplacedFile(run.err, replaced)) {
        ++refusedOnReplaced;
        continue;
      }
      // A publish killed while it puts the small lists in place leaves them switched halfway
      // (patchinfo.pfo new, release.sig or release.fresh not yet) until the next publish: a
      // player that meets that is refused with nothing installed, and the next run updates.
      if (run.exitCode == 13 && files == GameFiles(tree(1)) && NamesHalfSwitchedList(run.err)) {
        ++refusedMidSwitch;
        continue;
      }
      failures.push_back("run " + std::to_string(i) + " exit " + std::to_string(run.exitCode) + ": " + run.err);
    }
  });
  std::mt19937 random(7);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto child = Child::Start(PublishArgs(At("tree-b")), {temp_.path(), At("publish.out"), At("publish.err")});
    ASSERT_TRUE(child);
    platform::SleepMilliseconds(100 + random() % 600);
    child->Signal(SIGKILL);
    child->Wait(10s);
  }
  const RunResult finished = Publish(At("tree-b"));
  publishing = false;
  player.join();
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(failures, std::vector<std::string>{});
  // The delta index is optional (this tree has none): a player that finds none fetches items whole.
  for (const AccessEntry& entry : nginx_->AccessLog()) {
    if (entry.uri != "/patchdelta.idx") {
      EXPECT_NE(entry.status, 404) << entry.uri;
    }
  }
  std::cout << runs << " player runs, " << refusedOnReplaced << " refused on a file replaced in place, "
            << refusedMidSwitch << " on lists a killed publish left switched halfway\n";
  const RunResult unchanged = Publish(At("tree-b"));
  EXPECT_NE(unchanged.out.find("\"newFiles\": 0,\n  \"installRecords\": 0,\n  \"lists\": 0"), std::string::npos)
      << unchanged.out;
}

}  // namespace
}  // namespace e2e
