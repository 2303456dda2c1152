// patchctl release run as a program: a game released several times from its trees, the server
// tree served by nginx, and patchctl update from every published version checked against the
// newest tree byte for byte; refusals and failures leave the served tree as it was.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/pack_entries.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files the launcher keeps for one install; they differ between a player's game and the
// publisher's tree by design.
bool IsInstallState(const std::string& name) {
  for (const char* state : {"curpatchinfo.dat", "GameVersionManage.ini", "patchver.txt", "Datas.sai", "Datas.sac"}) {
    if (name == state) return true;
  }
  return false;
}

// Every file below dir with its content (for "nothing changed" checks).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) files[name] = ReadFile(dir / platform::PathFromUtf8(name));
  return files;
}

// The player's game holds exactly the publisher's tree: plain files and every pack entry.
void ExpectSameGame(const fs::path& game, const fs::path& expected) {
  std::map<std::string, std::string> have, want;
  for (auto& [name, bytes] : Snapshot(game)) {
    if (!IsInstallState(name)) have[name] = std::move(bytes);
  }
  for (auto& [name, bytes] : Snapshot(expected)) {
    if (!IsInstallState(name)) want[name] = std::move(bytes);
  }
  EXPECT_TRUE(have == want) << "plain files differ from " << platform::PathToUtf8(expected);
  EXPECT_TRUE(PackEntries(game) == PackEntries(expected)) << "pack entries differ from " << platform::PathToUtf8(expected);
}

class ReleaseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeGameTrees(trees()));
    fs::create_directories(server());
  }
  fs::path trees() const { return temp_.path() / "trees"; }
  fs::path tree(int version) const { return trees() / ("game" + std::to_string(version)); }
  fs::path server() const { return temp_.path() / "server"; }

  RunResult Release(const fs::path& from, const fs::path& to, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"release", "--old", platform::PathToUtf8(from), "--new", platform::PathToUtf8(to), "--server", platform::PathToUtf8(server())};
    args.insert(args.end(), extra.begin(), extra.end());
    return Patchctl(args, temp_.path());
  }
  void ReleaseUpTo(int newest) {
    for (int version = 2; version <= newest; ++version) {
      const RunResult run = Release(tree(version - 1), tree(version));
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
  }
  // A player's copy of the game at a version, updated against the served tree.
  fs::path UpdatedPlayer(int from, const Nginx& nginx) {
    const fs::path game = temp_.path() / ("player" + std::to_string(from));
    fs::copy(tree(from), game, fs::copy_options::recursive);
    const RunResult run = Patchctl({"update", "--dir", platform::PathToUtf8(game), nginx.Host()}, temp_.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return game;
  }
  std::unique_ptr<Nginx> Serve() {
    auto nginx = std::make_unique<Nginx>(server(), temp_.path() / "nginx", Nginx::Options{});
    EXPECT_TRUE(nginx->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
    return nginx;
  }

  testsupport::TempDir temp_;
};

TEST_F(ReleaseE2E, ThreeReleasesBringEveryPublishedVersionToTheNewestByteForByte) {
  ReleaseUpTo(3);
  auto nginx = Serve();
  ASSERT_TRUE(nginx->running());
  for (int from : {1, 2}) {
    SCOPED_TRACE("from 1,0,0," + std::to_string(from));
    ExpectSameGame(UpdatedPlayer(from, *nginx), tree(3));
  }
  // readme.txt changed in both releases: the player on 1,0,0,1 fetched it once, and from 1,0,0,2
  // once more; a file that only looks like an archive or a zlib stream arrives as it is.
  EXPECT_EQ(nginx->Requests("/readme.txt.z").size(), 2u);
  EXPECT_EQ(nginx->Requests("/docs/guide.zip.z").size(), 1u);
  EXPECT_EQ(nginx->Requests("/tools/pack.z.z").size(), 2u);
  const RunResult again = Patchctl({"update", "--dir", platform::PathToUtf8(temp_.path() / "player1"), nginx->Host()}, temp_.path());
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(Contains(again.out, "游戏不需要更新")) << again.out;
}

TEST_F(ReleaseE2E, TreesAndServerInFoldersNamedInChineseGiveTheSameServedTree) {
  const fs::path folder = temp_.path() / platform::PathFromUtf8("发布");
  const fs::path oldTree = folder / platform::PathFromUtf8("旧版");
  const fs::path newTree = folder / platform::PathFromUtf8("新版");
  const fs::path served = folder / platform::PathFromUtf8("服务器");
  fs::create_directories(served);
  fs::copy(tree(1), oldTree, fs::copy_options::recursive);
  fs::copy(tree(2), newTree, fs::copy_options::recursive);
  const RunResult run = Patchctl({"release", "--old", platform::PathToUtf8(oldTree), "--new",
                                  platform::PathToUtf8(newTree), "--server", platform::PathToUtf8(served)},
                                 temp_.path());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ReleaseUpTo(2);
  const std::map<std::string, std::string> fromChineseFolders = Snapshot(served);
  EXPECT_FALSE(fromChineseFolders.empty());
  EXPECT_TRUE(fromChineseFolders == Snapshot(server())) << "the served trees differ";
}

TEST_F(ReleaseE2E, EachRecordListsAChangedAgainFileOnceWithItsNewestPatchFile) {
  ReleaseUpTo(3);
  const RunResult show = Patchctl({"--json", "patchinfo", "show", platform::PathToUtf8(server() / "patchinfo.pfo")}, temp_.path());
  ASSERT_EQ(show.exitCode, 0) << show.err;
  const auto info = nlohmann::json::parse(show.out);
  EXPECT_EQ(info.at("target"), "1,0,0,3");
  ASSERT_EQ(info.at("records").size(), 3u);
  for (const auto& record : info.at("records")) {
    int readmes = 0;
    for (const auto& item : record.at("items")) {
      if (item.at("name") == "readme.txt.z") {
        ++readmes;
        EXPECT_EQ(item.at("size"), fs::file_size(server() / "readme.txt.z"));
      }
    }
    EXPECT_EQ(readmes, record.at("from") == "1,0,0,3" ? 0 : 1) << record.at("from");
  }
  EXPECT_TRUE(info.at("records").back().at("items").empty());
}

TEST_F(ReleaseE2E, AReleaseWithoutChangeSaysSoAndWritesNothing) {
  ReleaseUpTo(2);
  const auto before = Snapshot(server());
  fs::copy(tree(2), temp_.path() / "same", fs::copy_options::recursive);
  const RunResult run = Release(tree(2), temp_.path() / "same", {"--version", "1,0,0,3"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "no change")) << run.out;
  EXPECT_TRUE(Snapshot(server()) == before);
}

TEST_F(ReleaseE2E, AFileDeletedBetweenTheTreesIsReported) {
  ReleaseUpTo(2);
  const fs::path next = temp_.path() / "next";
  fs::copy(tree(3), next, fs::copy_options::recursive);
  fs::remove(next / "docs" / "manual.txt");
  const RunResult run = Release(tree(2), next, {"--json", "--dry-run"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "warning")) << run.err;
  EXPECT_TRUE(Contains(run.err, "docs/manual.txt")) << run.err;
  const auto plan = nlohmann::json::parse(run.out);
  EXPECT_EQ(plan.at("deletedFiles"), nlohmann::json::array({"docs/manual.txt"}));
  EXPECT_FALSE(fs::exists(server() / "pack-1.0.0.3.zip"));  // a dry run writes nothing
}

TEST_F(ReleaseE2E, RefusedReleasesLeaveTheServedTreeAsItWas) {
  ReleaseUpTo(2);
  const auto before = Snapshot(server());
  const struct {
    const char* what;
    const char* version;   // --version, or empty for curpatchinfo.dat
    const char* badFile;   // added to the new tree, or empty
  } cases[] = {
      {"same version as published", "1,0,0,2", ""},
      {"older than published", "1,0,0,1", ""},
      {"name outside GBK", "", "bad/\xF0\x9F\x98\x80.txt"},
      {"plain file under the staging folder", "", "datas/x.txt"},
      {"name too long", "", "long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"
                            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path next = temp_.path() / "next";
    fs::remove_all(next);
    fs::copy(tree(3), next, fs::copy_options::recursive);
    if (*c.badFile) temp_.Write(fs::path("next") / platform::PathFromUtf8(c.badFile), "x");
    std::vector<std::string> extra;
    if (*c.version) extra = {"--version", c.version};
    const RunResult run = Release(tree(2), next, extra);
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(Snapshot(server()) == before);
  }
}

TEST_F(ReleaseE2E, AFailureHalfWayLeavesThePublishedReleaseServing) {
  ReleaseUpTo(2);
  const auto before = Snapshot(server());
  // A file where the release needs a folder: readme.txt.z is already replaced when the new file
  // below 新/ cannot be put in place.
  temp_.Write(fs::path("server") / platform::PathFromUtf8("新"), "in the way");
  const RunResult run = Release(tree(2), tree(3));
  EXPECT_NE(run.exitCode, 0);
  auto after = Snapshot(server());
  after.erase("新");
  EXPECT_TRUE(after == before) << "the served tree changed";
  fs::remove(server() / platform::PathFromUtf8("新"));
  auto nginx = Serve();
  ASSERT_TRUE(nginx->running());
  ExpectSameGame(UpdatedPlayer(1, *nginx), tree(2));
}

}  // namespace
}  // namespace e2e
