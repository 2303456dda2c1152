// patchctl update against nginx where running it as users do went wrong: two updates of one game
// folder at once, and a bookkeeping count at the largest int.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below dir with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& file : FilesBelow(dir)) files[file] = ReadFile(dir / file);
  return files;
}

class RobustnessE2E : public ::testing::Test {
 protected:
  void ServeSample(const std::vector<std::string>& sampleArgs = {}) {
    sample_ = MakeSample(temp_.path(), sampleArgs);
    ASSERT_TRUE(sample_);
    nginx_ = std::make_unique<Nginx>(sample_->server(), temp_.path() / "nginx", Nginx::Options{});
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
  }
  fs::path Game(int from) {
    const fs::path game = temp_.path() / "game";
    fs::copy(sample_->game(from), game, fs::copy_options::recursive);
    return game;
  }
  RunResult Update(const fs::path& game, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"update", "--dir", platform::PathToUtf8(game)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(nginx_->Host());
    return Patchctl(args, temp_.path());
  }

  testsupport::TempDir temp_;
  std::optional<Sample> sample_;
  std::unique_ptr<Nginx> nginx_;
};

TEST_F(RobustnessE2E, ASecondUpdateOfTheSameGameRefusesAtOnceAndTheLockDiesWithItsProcess) {
  ServeSample({"--many", "400"});
  const fs::path game = Game(1);
  // The first run is held on its full output pipe inside its apply stage.
  Child::Options options;
  options.stderrFile = temp_.path() / "first.err";
  options.pipeStdout = true;
  options.pipeSize = 4096;
  auto first = Child::Start(
      {platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "update", "--dir", platform::PathToUtf8(game), nginx_->Host()}, options);
  ASSERT_TRUE(first);
  bool held = false;
  while (auto line = first->ReadLine(120s)) {
    if (*line == "正在更新 extra/f0050.txt") {
      held = true;
      break;
    }
  }
  ASSERT_TRUE(held) << ReadFile(temp_.path() / "first.err");
  // It installs files until its pipe is full; from then on the folder stays as it is.
  auto filesBefore = Snapshot(game);
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(300ms);
    auto now = Snapshot(game);
    if (now == filesBefore) break;
    filesBefore = std::move(now);
  }
  const std::size_t requestsBefore = nginx_->AccessLog().size();

  const RunResult second = Update(game);
  EXPECT_EQ(second.exitCode, 13) << second.err;
  EXPECT_TRUE(Contains(second.err, "错误：此游戏的更新已在进行中")) << second.err;
  EXPECT_EQ(nginx_->AccessLog().size(), requestsBefore) << "the second run asked the server nothing";
  EXPECT_TRUE(Snapshot(game) == filesBefore) << "the second run changed the game folder";

  // Killed, the first run leaves the folder free: the next run finishes the update.
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(60s), 128 + SIGKILL);
  const RunResult third = Update(game);
  ASSERT_EQ(third.exitCode, 0) << third.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
}

// The count of unfinished starts read back at the largest int is past the limit: the run goes to
// the standby server (with no overflow on the way) and counting begins again.
TEST_F(RobustnessE2E, AnUpdateCountAtTheLargestIntMovesToTheStandbyServer) {
  ServeSample();  // nginx is the standby server with every file
  testsupport::TestHttpServer main;  // the chosen server publishes only the two small files
  for (const char* name : {"patchver.ini", "patchinfo.pfo"}) {
    main.AddFile(std::string("/") + name, ReadFile(sample_->server() / name));
  }
  const fs::path game = Game(1);
  std::ofstream(game / "GameVersionManage.ini")
      << "[VersionUpdateInfo]\r\nLastBeginUpdateVersion=1,0,0,1\r\nLastTryToUpdateVersion=1,0,0,3\r\n"
         "UpdateTimes=2147483647\r\nUpdateInStandbyServer=0\r\nFinishOneUpdate=0\r\n";
  const RunResult run =
      Patchctl({"update", "--dir", platform::PathToUtf8(game), "--standby", nginx_->Host(), main.Host()}, temp_.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(main.RequestCount("/resources.zip"), 0);
  EXPECT_EQ(nginx_->Requests("/resources.zip").size(), 1u);
  const std::string bookkeeping = ReadFile(game / "GameVersionManage.ini");
  EXPECT_TRUE(Contains(bookkeeping, "UpdateTimes=0")) << bookkeeping;
  EXPECT_TRUE(Contains(bookkeeping, "UpdateInStandbyServer=1")) << bookkeeping;
}

}  // namespace
}  // namespace e2e
