#include "app/game_launch.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/version_gate.h"
#include "branding.h"
#include "engine/installed_version.h"
#include "platform/clock.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(GameCommandLineTest, NamesTheProgramTheRequestPageAndTheGame) {
  // The parts are the game program, the request address, then the game's name and version, each
  // separated by a blank.
  EXPECT_EQ(app::GameCommandLine(), u"Orlin.exe " + std::u16string(branding::kRequestAddress) + u" Fernwick v1.0");
}

// A game folder (with a blank and Chinese in its name) holding the stand-ins for the game and
// its companion, a recorded installed version and an entered server.
class GameLaunchTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    setenv("XDG_RUNTIME_DIR", dir().c_str(), 1);  // this test's own mutexes
    game_ = dir() / platform::PathFromUtf8("游戏 目录");
    fs::create_directories(game_);
    // Judging by GameLine and CompanionLine, the companion's line starts with its full path and
    // the game's line with the bare name, and both then give the game folder.
    for (const char* program : {"Orlin.exe", "velmaro.bin"}) fs::copy_file(GAME_STANDIN_PATH, game_ / program);
    // The setup's server version, 1,0,0,1, is equal to this recorded version, as the first test's
    // name says.
    ASSERT_TRUE(engine::WriteInstalledVersion(game_ / "curpatchinfo.dat", 0x01000001));
    ASSERT_TRUE(platform::ChangeCurrentDirectory(game_));
    EnterServer(u"1,0,0,1", u"12月1日 10:00");
  }

  void EnterServer(std::u16string_view version, std::u16string_view openTime) {
    platform::WriteProfileString(u"CurrentRegion", u"ServerVersion", version, game_ / "PatchInfo.ini");
    platform::WriteProfileString(u"CurrentRegion", u"OpenTime", openTime, game_ / "PatchInfo.ini");
  }

  // Messages are collected in shown_. The run-aside work runs on a thread that is joined before
  // the callback returns, so the removal has finished before LaunchAfterGate goes on.
  app::LaunchContext Context() {
    return {game_, &instance_, [this](std::u16string_view text) { shown_.emplace_back(text); },
            [this](const std::function<void()>& work) {
              std::thread aside(work);
              aside.join();
              ++runAside_;
            }};
  }

  // The lines of launches.log once it holds `count` of them, sorted (the two programs run side
  // by side); what is there at the deadline otherwise.
  std::vector<std::string> Launches(std::size_t count) {
    std::vector<std::string> lines;
    // The loop polls for up to 30 s in 20 ms steps and stops as soon as count lines are there.
    for (int waited = 0; waited <= 30000; waited += 20) {
      lines.clear();
      std::istringstream log(Read(game_ / "launches.log"));
      for (std::string line; std::getline(log, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      platform::SleepMilliseconds(20);
    }
    // After sorting, the companion's line, which starts with "/" (0x2F), comes before "Orlin.exe"
    // ("O" is 0x4F), which is the order the tests expect.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string CompanionLine() const { return platform::PathToUtf8(game_ / "velmaro.bin") + "\t" + platform::PathToUtf8(game_); }
  std::string GameLine() const {
    return "Orlin.exe\t" + platform::PathToUtf8(game_) + "\t" + platform::WideToUtf8(branding::kRequestAddress) + "\tFernwick\tv1.0";
  }

  fs::path game_;
  app::InstanceMutex instance_;
  std::vector<std::u16string> shown_;
  int runAside_ = 0;  // removals of the cache handed to another thread
};

TEST_F(GameLaunchTest, EqualVersionsClearTheCacheAndStartTheCompanionAndTheGame) {
  Write(game_ / "Data/Shaders/Generated/a.bin", "a");
  Write(game_ / "Data/Shaders/Generated/deep/er/b.bin", "b");
  fs::permissions(game_ / "Data/Shaders/Generated/deep", fs::perms::owner_read | fs::perms::owner_exec |
                                                            fs::perms::owner_write);
  // keep.txt lies beside Generated, not inside it, so only the Generated folder itself is removed.
  Write(game_ / "Data/Shaders/keep.txt", "kept");
  // The mutex is held beforehand so that the test can see the launch let go of it.
  ASSERT_TRUE(instance_.Acquire());

  EXPECT_TRUE(app::LaunchAfterGate(Context()));
  EXPECT_EQ(runAside_, 1) << "the cache goes on a thread of its own...";
  EXPECT_FALSE(fs::exists(game_ / "Data/Shaders/Generated")) << "...and the launch waits for it";
  EXPECT_EQ(Read(game_ / "Data/Shaders/keep.txt"), "kept");
  EXPECT_FALSE(instance_.held()) << "a launch releases the instance mutex";
  EXPECT_EQ(Launches(2), (std::vector<std::string>{CompanionLine(), GameLine()}));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(GameLaunchTest, RefusedGateShowsItsMessageAndStartsNothing) {
  // Each row pairs a server version with the message that its refusal shows; an empty version is
  // treated like an older client.
  const std::pair<std::u16string, std::u16string> servers[] = {
      {u"1,0,0,0", app::ClientNewerMessage(u"12月1日 10:00")},
      {u"1,0,1,0", app::kClientOlderMessage},
      {u"", app::kClientOlderMessage},
      {u"1,0,0,256", app::kServerVersionUnreadableMessage},
  };
  Write(game_ / "Data/Shaders/Generated/a.bin", "a");
  for (const auto& [version, message] : servers) {
    shown_.clear();
    EnterServer(version, u"12月1日 10:00");
    // IsVersionBlocked shows the message once and LaunchAfterGate shows it again, which gives the
    // two copies in shown_.
    EXPECT_EQ(app::IsVersionBlocked(Context()), 1);
    EXPECT_FALSE(app::LaunchAfterGate(Context()));
    EXPECT_EQ(shown_, (std::vector<std::u16string>{message, message})) << platform::WideToUtf8(version);
  }
  // The gate refuses before the cache is touched, so the cache is left in place.
  EXPECT_TRUE(fs::exists(game_ / "Data/Shaders/Generated/a.bin"));
  EXPECT_FALSE(fs::exists(game_ / "launches.log"));  // the launch ran synchronously up to the gate
  EXPECT_EQ(runAside_, 0);
}

TEST_F(GameLaunchTest, MissingVersionFileRefusesWithTheOlderClientMessage) {
  fs::remove(game_ / "curpatchinfo.dat");
  EXPECT_FALSE(app::LaunchAfterGate(Context()));
  // With no installed version to compare, the message is shown once.
  EXPECT_EQ(shown_, std::vector<std::u16string>{std::u16string(app::kClientOlderMessage)});
}

TEST_F(GameLaunchTest, MissingCacheOrGameProgramDoesNotStopTheRest) {
  // No cache exists in this test and the game program is gone, yet the companion is still started
  // and the launch reports success.
  fs::remove(game_ / "Orlin.exe");
  EXPECT_TRUE(app::LaunchAfterGate(Context()));
  EXPECT_EQ(Launches(1), std::vector<std::string>{CompanionLine()});
}

// On this platform a program needs its execute mark; a game file without it is not started
// and nothing is reported, as for any program that fails to start.
TEST_F(GameLaunchTest, ProgramWithoutExecuteMarkIsNotStarted) {
  // Only the execute mark is removed, so the file is still there but cannot be started.
  fs::permissions(game_ / "velmaro.bin", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(app::StartCompanion(game_, nullptr));
  EXPECT_TRUE(app::LaunchAfterGate(Context()));
  // The launch still reports success, and only the game's line appears.
  EXPECT_EQ(Launches(1), std::vector<std::string>{GameLine()});
}

TEST_F(GameLaunchTest, LinksInTheCacheAreRemovedNotFollowed) {
  Write("outside/precious.dat", "keep");
  Write("outside/sub/precious.dat", "keep");
  fs::create_directories(game_ / "Data/Shaders/Generated");
  // The link inside the cache points at a folder outside it; the link goes and the files it points
  // to stay.
  fs::create_directory_symlink(dir() / "outside", game_ / "Data/Shaders/Generated/linked");
  app::ClearShaderCache(game_);
  EXPECT_FALSE(fs::exists(game_ / "Data/Shaders/Generated"));
  EXPECT_EQ(Read("outside/precious.dat"), "keep");
  EXPECT_EQ(Read("outside/sub/precious.dat"), "keep");

  fs::create_directories(game_ / "Data/Shaders");
  // Generated itself is a link here: afterwards it is no longer a link, and the target's contents
  // are untouched.
  fs::create_directory_symlink(dir() / "outside", game_ / "Data/Shaders/Generated");
  app::ClearShaderCache(game_);
  EXPECT_FALSE(fs::is_symlink(game_ / "Data/Shaders/Generated"));
  EXPECT_EQ(Read("outside/sub/precious.dat"), "keep");
}

}  // namespace
