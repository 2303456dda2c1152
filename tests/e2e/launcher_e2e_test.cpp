// The player's path end to end: the launcher program in a sample game folder, its patch server
// nginx on loopback, driven by pointer events only under the X server that scripts/test starts.
// The game and its companion are stand-ins that record how they were started. A picture of the
// screen is saved beside the test's output at each step. Each test has its own patch server port
// and keeps its launchers' named mutexes apart (LauncherSystem::Isolate), so a launcher the user
// has open, or another run of these tests, does not meet it. The same tests drive the Linux
// launcher and the Windows one under Wine: the test program links the system it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/launcher_system.h"
#include "platform/clock.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/sandbox.h"
#include "uikit/gui_fixture.h"
#include "uikit/window_probe.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Fernwick";           // the agreement, the main window, message boxes
constexpr char kProgressTitle[] = "Updating QRN";  // the progress window
constexpr uikit::Point kAgreementOk{69 + 45, 531 + 16};
constexpr uikit::Point kEnterGame{98 + 45, 155 + 16};
constexpr uikit::Point kProgressExit{320 + 45, 155 + 16};
constexpr uikit::Point kProgressPause{209 + 45, 155 + 16};
constexpr uikit::Point kRepairGame{290 + 65, 540 + 17};
// The file the released game rewrites itself (its settings): installed when missing, never mended.
constexpr char kPlayerFile[] = "bin/config.ini";
// The first server cell of the first region: regions start at (409, 229) under a 23-pixel
// header, cells are 106 x 25 and take clicks in their left 85 pixels (near its right end, where
// the name is, as a player points at it).
constexpr uikit::Point kFirstServer{409 + 75, 229 + 23 + 12};
constexpr uikit::Point kSecondServer{409 + 106 + 40, 229 + 23 + 12};
constexpr uikit::Rect kFirstHeader{409, 229, 521, 252};

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

struct ScreenWindow {
  uikit::Rect rect;  // on the screen
  int pid = 0;
};

std::string Run(const std::vector<std::string>& argv, const fs::path& scratch) {
  Child::Options options;
  options.stdoutFile = scratch / "xdotool.out";
  options.stderrFile = scratch / "xdotool.err";
  auto child = Child::Start(argv, options);
  if (!child || child->Wait(10s) != 0) return "";
  return ReadFile(options.stdoutFile);
}

// The shown windows titled `title`, found as a player's desktop would list them.
std::vector<ScreenWindow> Windows(const std::string& title, const fs::path& scratch) {
  std::vector<ScreenWindow> found;
  std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, scratch));
  for (std::string id; std::getline(ids, id);) {
    std::istringstream shell(Run({"xdotool", "getwindowgeometry", "--shell", id}, scratch));
    int x = 0, y = 0, w = 0, h = 0;
    for (std::string line; std::getline(shell, line);) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") x = value;
      if (key == "Y") y = value;
      if (key == "WIDTH") w = value;
      if (key == "HEIGHT") h = value;
    }
    const int pid = std::atoi(Run({"xdotool", "getwindowpid", id}, scratch).c_str());
    found.push_back({uikit::Rect::FromSize(x, y, w, h), pid});
  }
  return found;
}

// The UTF-16 form of an ASCII text, as the program stores its built-in hosts.
std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += {c, '\0'};
  return wide;
}

// The launcher program with its built-in patch servers (127.0.0.1 at the port it was built with)
// moved to another port of as many digits.
std::string LauncherServedAt(const fs::path& launcher, int port) {
  std::string program = ReadFile(launcher);
  const std::string built = Utf16("127.0.0.1:" + std::to_string(LAUNCHER_E2E_PORT));
  const std::string moved = Utf16("127.0.0.1:" + std::to_string(port));
  if (moved.size() != built.size()) return "";
  int count = 0;
  for (std::size_t at = program.find(built); at != std::string::npos; at = program.find(built, at)) {
    program.replace(at, built.size(), moved);
    ++count;
  }
  return count > 0 ? program : "";
}

class LauncherE2E : public testsupport::GuiTest {
 protected:
  void SetUp() override {
    if (const std::string missing = system_->Missing(); !missing.empty()) GTEST_SKIP() << missing;
    GuiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    out_ = fs::current_path();
    system_->Isolate(temp_.path());
    isolated_ = true;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "launcher standard output:\n" << ReadFile(temp_.path() / "launcher.out")
                << "launcher standard error:\n" << ReadFile(temp_.path() / "launcher.err");
    }
    if (isolated_) system_->Restore();
    GuiTest::TearDown();
  }

  // The sample's server tree, served on a free port, with a region list (make_region_list.py)
  // whose first server runs the sample's newest version and whose second runs the version before.
  void ServeSample(const std::vector<std::string>& sampleArgs = {}, const std::string& limitRate = "0") {
    sample_ = MakeSample(temp_.path(), sampleArgs);
    ASSERT_TRUE(sample_);
    Serve(sample_->server(), limitRate);
  }

  // The game as patchctl release publishes it with its content store: versions 1,0,0,1 to
  // 1,0,0,3 of make_game_trees.py (the newest `keepRecords` records kept), kPlayerFile the game's own.
  void ServeStore(const std::vector<std::string>& treeArgs = {}, const std::string& limitRate = "0",
                  int keepRecords = 2) {
    std::vector<std::string> args{"--versions", "3"};
    args.insert(args.end(), treeArgs.begin(), treeArgs.end());
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees", args));
    const fs::path server = temp_.path() / "server";
    fs::create_directories(server);
    for (int version = 1; version <= 3; ++version) {
      std::vector<std::string> release{"release", "--new", Tree(version), "--player-file", kPlayerFile,
                                       "--keep-records", std::to_string(keepRecords), "--server",
                                       platform::PathToUtf8(server)};
      if (version > 1) release.insert(release.begin() + 1, {"--old", Tree(version - 1)});
      const RunResult run = Patchctl(release, temp_.path());
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    Serve(server, limitRate);
  }
  std::string Tree(int version) const {
    return platform::PathToUtf8(temp_.path() / "trees" / ("game" + std::to_string(version)));
  }

  void Serve(const fs::path& root, const std::string& limitRate) {
    nginx_ = std::make_unique<Nginx>(root, temp_.path() / "nginx", Nginx::Options{limitRate, 0});
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
    launcherProgram_ = LauncherServedAt(system_->Launcher(), nginx_->port());
    ASSERT_FALSE(launcherProgram_.empty()) << "cannot move the launcher's patch server to port " << nginx_->port();
    WriteRegionList(root);
  }

  void WriteRegionList(const fs::path& root) {
    Child::Options options;
    options.stdoutFile = temp_.path() / "make_region_list.out";
    options.stderrFile = temp_.path() / "make_region_list.err";
    auto child = Child::Start({"python3", std::string(E2E_SOURCE_DIR) + "/make_region_list.py",
                               nginx_->Host(), platform::PathToUtf8(root)},
                              options);
    ASSERT_TRUE(child && child->Wait(60s) == 0) << ReadFile(options.stderrFile);
  }

  // A copy of the sample game at 1,0,0,<from> with the launcher and the stand-ins installed.
  void InstallGame(int from) {
    game_ = temp_.path() / platform::PathFromUtf8("游戏");
    fs::copy(sample_->game(from), game_, fs::copy_options::recursive);
    AddLauncher();
  }

  // The game installed from the served store by patchctl install, with the launcher.
  void InstallFromStore() {
    game_ = temp_.path() / platform::PathFromUtf8("游戏");
    const RunResult run = Patchctl({"install", "--dir", platform::PathToUtf8(game_), nginx_->Host()}, temp_.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    AddLauncher();
  }

  // The launcher, the game's stand-ins, the agreement and the player's test-server list.
  void AddLauncher() {
    fs::create_directories(game_);
    std::ofstream(game_ / "vovUdede.exe", std::ios::binary) << launcherProgram_;
    fs::permissions(game_ / "vovUdede.exe", fs::perms::owner_all);
    fs::copy_file(system_->GameStandin(), game_ / "Orlin.exe");
    fs::copy_file(system_->GameStandin(), game_ / "velmaro.bin");
    std::ofstream(game_ / "TestServer.dat", std::ios::binary) << std::string(4, '\0');
    std::ofstream(game_ / "licence.txt", std::ios::binary)
        << platform::Utf8ToAnsi("用户协议\r\n\r\n请在进入游戏前阅读本协议。\r\n");
  }

  void StartLauncher() {
    Child::Options options;
    options.workingDirectory = game_;
    options.stdoutFile = temp_.path() / "launcher.out";
    options.stderrFile = temp_.path() / "launcher.err";
    auto child = Child::Start(system_->StartCommand(game_ / "vovUdede.exe"), options);
    ASSERT_TRUE(child);
    launcher_.emplace(std::move(*child));
  }

  // The window titled `title` of the given client size, once it is on the screen.
  std::optional<ScreenWindow> WaitForWindow(const std::string& title, int width, int height,
                                            std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const ScreenWindow& window : Windows(title, temp_.path()))
        if (window.rect.Width() == width && window.rect.Height() == height) return window;
      platform::SleepMilliseconds(100);
    }
    return std::nullopt;
  }

  // The progress window of a repair or an install, then the box that ends it, shot together as
  // `endShot` (the window alone first as `workShot`, when given): the box, for the test to close.
  std::optional<ScreenWindow> StoreTaskEnd(const std::string& endShot, const std::string& workShot = "") {
    auto progress = WaitForWindow(kProgressTitle, 508, 200);
    if (!progress) {
      ADD_FAILURE() << "no progress window";
      return std::nullopt;
    }
    if (!workShot.empty()) Screenshot(progress->rect, workShot);
    auto box = WaitForMessageBox(120s);
    if (!box) {
      ADD_FAILURE() << "no message at the end of the task";
      return std::nullopt;
    }
    Screenshot(progress->rect.Union(box->rect), endShot);
    return box;
  }

  // A message box: a window titled as the application that is neither the agreement nor the
  // main window.
  std::optional<ScreenWindow> WaitForMessageBox(std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const ScreenWindow& window : Windows(kTitle, temp_.path()))
        if (window.rect.Width() != 390 && window.rect.Width() != 754) return window;
      platform::SleepMilliseconds(100);
    }
    return std::nullopt;
  }

  void Click(const ScreenWindow& window, uikit::Point at) {
    pointer_.Click(window.rect.left + at.x, window.rect.top + at.y);
  }
  // Two clicks a player's quick double click apart: the first press starts the window drag,
  // which must be over before the second press arrives.
  void DoubleClick(const ScreenWindow& window, uikit::Point at) {
    Click(window, at);
    platform::SleepMilliseconds(80);
    Click(window, at);
  }

  uikit::Bitmap Capture(const uikit::Rect& rect) {
    Settle();
    return testsupport::CaptureScreen(rect);
  }
  // Saves the screen part as <system>-<suite>.<test>-<step>.png beside the test's output.
  void Screenshot(const uikit::Rect& rect, const std::string& step) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = system_->Name() + "-" + info->test_suite_name() + "." + info->name() + "-" + step + ".png";
    Capture(rect).SavePng(out_ / name);
    std::cout << "screenshot " << platform::PathToUtf8(out_ / name) << "\n";
  }

  // The region list is in: its first header shows its amber name.
  bool WaitForRegionList(const ScreenWindow& main) {
    for (int tries = 0; tries < 600; ++tries) {
      const uikit::Bitmap header = Capture(kFirstHeader.Offset(main.rect.left, main.rect.top));
      int amber = 0;
      for (int y = 0; y < header.Height(); ++y)
        for (int x = 0; x < header.Width(); ++x) {
          const uikit::Color c = header.GetPixel(x, y);
          if (uikit::RedOf(c) > 200 && uikit::GreenOf(c) > 140 && uikit::BlueOf(c) < 90) ++amber;
        }
      if (amber >= 10) return true;
      platform::SleepMilliseconds(100);
    }
    return false;
  }

  // Through the agreement to the main window with its region list.
  std::optional<ScreenWindow> AcceptAgreement() {
    auto agreement = WaitForWindow(kTitle, 390, 630);
    EXPECT_TRUE(agreement) << "no agreement dialog; launcher said: " << ReadFile(temp_.path() / "launcher.err");
    if (!agreement) return std::nullopt;
    Screenshot(agreement->rect, "1-agreement");
    Click(*agreement, kAgreementOk);
    auto main = WaitForWindow(kTitle, 754, 602);
    EXPECT_TRUE(main) << "no main window";
    if (!main) return std::nullopt;
    EXPECT_TRUE(WaitForRegionList(*main)) << "the region list was not drawn";
    Screenshot(main->rect, "2-main-window");
    return main;
  }

  // A launcher started on the installed 1,0,0,1, taken through the agreement to a double click on
  // the first server: the progress window it opens.
  std::optional<ScreenWindow> StartUpdateOnFirstServer() {
    InstallGame(1);
    StartLauncher();
    auto main = AcceptAgreement();
    if (!main) return std::nullopt;
    DoubleClick(*main, kFirstServer);
    auto progress = WaitForWindow(kProgressTitle, 508, 200);
    EXPECT_TRUE(progress) << "no progress window";
    return progress;
  }

  // OK of the box at the end of a store task: the box and its progress window close, and the main
  // window takes the pointer again. A press that reaches the box before it takes input is lost
  // (seen under Wine), so the click is repeated while the box stays.
  void CloseEndMessage(const ScreenWindow& box) {
    const auto shown = [&] {
      for (const ScreenWindow& window : Windows(kTitle, temp_.path()))
        if (window.rect == box.rect) return true;
      return false;
    };
    for (int attempt = 0; attempt < 5 && shown(); ++attempt) {
      Click(box, {box.rect.Width() / 2, box.rect.Height() - 25});
      for (int tries = 0; tries < 30 && shown(); ++tries) platform::SleepMilliseconds(100);
    }
    EXPECT_FALSE(shown()) << "the message at the end of the task stays after five clicks on its button";
    for (int tries = 0; tries < 300 && !Windows(kProgressTitle, temp_.path()).empty(); ++tries)
      platform::SleepMilliseconds(100);
    EXPECT_TRUE(Windows(kProgressTitle, temp_.path()).empty()) << "the progress window stays after the message";
    Settle();
  }

  // 是 of a yes/no box: the default button, taken with Enter while the pointer rests on the box.
  void AnswerYes(const ScreenWindow& box) {
    pointer_.MoveTo(box.rect.left + box.rect.Width() / 2, box.rect.top + 10);
    Settle();
    pointer_.TypeKey(0xff0d);  // XK_Return
  }

  // The enter-game button comes alive when the update has been applied.
  bool WaitForEnterGame(const ScreenWindow& progress) {
    const uikit::Rect button = uikit::Rect::FromSize(progress.rect.left + 98, progress.rect.top + 155, 90, 33);
    const uikit::Bitmap disabled = Capture(button);
    for (int tries = 0; tries < 1200; ++tries) {
      platform::SleepMilliseconds(100);
      if (Capture(button).GetPixel(45, 16) != disabled.GetPixel(45, 16)) return true;
    }
    return false;
  }

  // The launches.log lines of the stand-ins, once there are `count`.
  std::string Launches(std::size_t count, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
      log = ReadFile(game_ / "launches.log");
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
      platform::SleepMilliseconds(50);
    }
    return log;
  }

  void ExpectGameAndCompanionStarted() {
    const std::string log = Launches(2);
    const std::string game = system_->PathAsSeen(game_);
    EXPECT_NE(log.find(system_->PathAsSeen(game_ / "velmaro.bin") + "\t" + game + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Orlin.exe\t" + game + "\thttp://"), std::string::npos) << log;
    EXPECT_NE(log.find("/request.php\tFernwick\tv1.0\n"), std::string::npos) << log;
  }

  std::string Version() {
    return Patchctl({"version", "show", "--dir", platform::PathToUtf8(game_)}, temp_.path()).out;
  }

  std::unique_ptr<LauncherSystem> system_ = MakeLauncherSystem();
  bool isolated_ = false;
  testsupport::TempDir temp_;
  fs::path out_;
  std::optional<Sample> sample_;
  std::unique_ptr<Nginx> nginx_;
  fs::path game_;
  std::string launcherProgram_;  // the launcher served at nginx's port
  std::optional<Child> launcher_;
};

TEST_F(LauncherE2E, UpdatesTheGameThenEnterGameStartsIt) {
  // Slow enough to watch the bars move: about four seconds for the big file.
  ServeSample({"--big-mib", "2"}, "500k");
  auto progress = StartUpdateOnFirstServer();
  ASSERT_TRUE(progress);
  const uikit::Rect bars = uikit::Rect::FromSize(progress->rect.left + 15, progress->rect.top + 75, 475, 76);
  const uikit::Bitmap early = Capture(bars);
  Screenshot(progress->rect, "3-progress");
  bool moved = false;
  for (int tries = 0; tries < 100 && !moved; ++tries) {
    platform::SleepMilliseconds(100);
    const uikit::Bitmap later = Capture(bars);
    for (int y = 0; y < later.Height() && !moved; y += 2)
      for (int x = 0; x < later.Width() && !moved; x += 2) moved = later.GetPixel(x, y) != early.GetPixel(x, y);
  }
  EXPECT_TRUE(moved) << "the bars did not move";
  Screenshot(progress->rect, "4-downloading");

  ASSERT_TRUE(WaitForEnterGame(*progress)) << "the enter-game button was never enabled";
  Screenshot(progress->rect, "5-updated");
  ExpectUpdated(*sample_, game_, "1,0,0,1", temp_.path(),
                {"Orlin.exe", "velmaro.bin", "vovUdede.exe", "licence.txt", "TestServer.dat", "PatchInfo.ini",
                 "patchone2.ini", "ipaddress.ini"});
  EXPECT_FALSE(fs::exists(game_ / "launches.log")) << "nothing starts before the player asks";

  Click(*progress, kEnterGame);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0) << "the launcher ends after the launch";
}

// Libraries planted in the game folder (which the launcher writes to) under the names of the
// system's libraries never run, from the launcher's start through its windows and an update: the
// launcher takes them from the system folder. (It leaves with 退出: the game's stand-ins, started
// in the same folder, are no programs of ours.)
TEST_F(LauncherE2E, LibrariesPlantedInTheGameFolderNeverRun) {
  ServeSample({"--big-mib", "2"}, "500k");  // the enter-game button is seen disabled first
  InstallGame(1);
  if (const std::string why = system_->PlantLibraries(game_); !why.empty()) GTEST_SKIP() << why;
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  DoubleClick(*main, kFirstServer);
  auto progress = WaitForWindow(kProgressTitle, 508, 200);
  ASSERT_TRUE(progress) << "no progress window";
  ASSERT_TRUE(WaitForEnterGame(*progress)) << "the enter-game button was never enabled";
  Click(*progress, kProgressExit);
  EXPECT_EQ(launcher_->Wait(30s), 0);
  EXPECT_EQ(Version().substr(0, 8), "1,0,0,3 ");
  EXPECT_EQ(planted::RanIn(game_), std::vector<std::string>{});
}

// 暂停 in the middle of a slow update holds the download (its file grows no more, the control
// turns to 继续); 继续 goes on over the same request, and the update ends byte for byte.
TEST_F(LauncherE2E, PauseHoldsTheDownloadAndContinueFinishesTheUpdate) {
  ServeSample({"--big-mib", "3"}, "500k");
  auto progress = StartUpdateOnFirstServer();
  ASSERT_TRUE(progress);
  const fs::path partial = game_ / "bin" / "big.dat.p";
  for (int tries = 0; tries < 600 && SizeOf(partial) < (256u << 10); ++tries) platform::SleepMilliseconds(50);
  ASSERT_GE(SizeOf(partial), 256u << 10) << "the download did not begin";
  const uikit::Rect control = uikit::Rect::FromSize(progress->rect.left + 209, progress->rect.top + 155, 90, 33);
  const uikit::Color offered = Capture(control).GetPixel(45, 16);

  Click(*progress, kProgressPause);
  pointer_.MoveTo(progress->rect.left + 250, progress->rect.top + 40);  // off the control: its face without hover
  platform::SleepMilliseconds(1500);  // what was on its way lands
  const std::uint64_t held = SizeOf(partial);
  platform::SleepMilliseconds(2000);
  EXPECT_EQ(SizeOf(partial), held) << "the download went on while paused";
  EXPECT_NE(Capture(control).GetPixel(45, 16), offered) << "the control shows 继续 while paused";
  Screenshot(progress->rect, "3-paused");

  Click(*progress, kProgressPause);
  const uikit::Rect button = uikit::Rect::FromSize(progress->rect.left + 98, progress->rect.top + 155, 90, 33);
  const uikit::Bitmap disabled = Capture(button);
  bool enabled = false;
  for (int tries = 0; tries < 1200 && !enabled; ++tries) {
    platform::SleepMilliseconds(100);
    enabled = Capture(button).GetPixel(45, 16) != disabled.GetPixel(45, 16);
  }
  ASSERT_TRUE(enabled) << "the update did not end after 继续";
  Screenshot(progress->rect, "4-updated");
  ExpectUpdated(*sample_, game_, "1,0,0,1", temp_.path(),
                {"Orlin.exe", "velmaro.bin", "vovUdede.exe", "licence.txt", "TestServer.dat", "PatchInfo.ini",
                 "patchone2.ini", "ipaddress.ini"});
  EXPECT_EQ(nginx_->Requests("/bin/big.dat").size(), 1u) << "continued on the same request";
  Click(*progress, kProgressExit);
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// 退出 in the middle of a slow update: the launcher ends at once, its lock with it, and the next
// start comes up with the agreement instead of saying that a launcher is already running.
TEST_F(LauncherE2E, ExitDuringAnUpdateEndsTheLauncherAndTheNextStartIsNotRefused) {
  ServeSample({"--big-mib", "4"}, "200k");
  auto progress = StartUpdateOnFirstServer();
  ASSERT_TRUE(progress);
  Screenshot(progress->rect, "3-updating");
  Click(*progress, kProgressExit);
  EXPECT_EQ(launcher_->Wait(30s), 0) << "the launcher did not end after 退出";

  StartLauncher();
  auto agreement = WaitForWindow(kTitle, 390, 630, 30s);
  ASSERT_TRUE(agreement) << "the second start was refused; launcher said: "
                         << ReadFile(temp_.path() / "launcher.err");
  Click(*agreement, {227 + 45, 531 + 16});  // 退出 of the agreement
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

TEST_F(LauncherE2E, CurrentGameStartsWithoutAClick) {
  ServeSample();
  InstallGame(1);
  ASSERT_EQ(Patchctl({"update", "--dir", platform::PathToUtf8(game_), nginx_->Host()}, temp_.path()).exitCode, 0);
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  DoubleClick(*main, kFirstServer);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0);
  EXPECT_NE(ReadFile(game_ / "ipaddress.ini").find("127.0.0.1:7000"), std::string::npos);
}

TEST_F(LauncherE2E, ServerOnAnOlderVersionShowsItsOpeningTimeAndStartsNothing) {
  ServeSample();
  InstallGame(1);
  ASSERT_EQ(Patchctl({"update", "--dir", platform::PathToUtf8(game_), nginx_->Host()}, temp_.path()).exitCode, 0);
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  DoubleClick(*main, kSecondServer);
  auto box = WaitForMessageBox();
  ASSERT_TRUE(box) << "no message box";
  Screenshot(box->rect, "3-refused");
  // The box's one button sits centred at its bottom.
  Click(*box, {box->rect.Width() / 2, box->rect.Height() - 25});
  EXPECT_EQ(launcher_->Wait(30s), 0);
  EXPECT_FALSE(fs::exists(game_ / "launches.log"));
}

// 修复游戏 with a server chosen: the progress window shows the check and the fetch, a box says
// what was mended, the damaged file holds the released bytes again while the player's settings
// stay as the player left them, and the quick check's record is written. The launcher then goes
// on: the mended game is current, so entering the server starts it.
TEST_F(LauncherE2E, RepairGameMendsADamagedFileAndKeepsThePlayersSettings) {
  ServeStore({"--big-mib", "2"}, "500k");  // slow enough to see the fetch on its way
  InstallFromStore();
  fs::remove(game_ / "installstate.txt");  // no record of a check: the start offers nothing
  const fs::path big = game_ / "bin" / "big.dat";
  const std::string released = ReadFile(big);
  FlipByte(big, released.size() / 2);
  const std::string settings = "[Game]\nWindowed=1\nVolume=3\n";
  std::ofstream(game_ / kPlayerFile, std::ios::binary | std::ios::trunc) << settings;
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  Click(*main, kFirstServer);
  pointer_.MoveTo(main->rect.left + kRepairGame.x, main->rect.top + kRepairGame.y);
  Screenshot(main->rect, "3-repair-offered");
  Click(*main, kRepairGame);
  auto box = StoreTaskEnd("5-repaired", "4-repairing");
  ASSERT_TRUE(box);
  EXPECT_TRUE(ReadFile(big) == released) << "the damaged file was not mended";
  EXPECT_EQ(ReadFile(game_ / kPlayerFile), settings) << "the player's settings were overwritten";
  EXPECT_TRUE(fs::exists(game_ / "installstate.txt")) << "no record for the next start's quick check";
  EXPECT_GT(nginx_->Requests("/store/records/1.0.0.3.rec").size(), 0u);
  CloseEndMessage(*box);
  DoubleClick(*main, kFirstServer);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// A file changed since the last check (grown: its size tells) is noticed at start: the launcher
// offers a repair, and 是 mends the file.
TEST_F(LauncherE2E, AFileChangedSinceTheLastCheckIsOfferedARepairAtStart) {
  ServeStore();
  InstallFromStore();
  const fs::path changed = game_ / "bin" / "game.bin";
  const std::string released = ReadFile(changed);
  std::ofstream(changed, std::ios::binary | std::ios::app) << "junk";
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  auto offer = WaitForMessageBox();
  ASSERT_TRUE(offer) << "no repair offered";
  Screenshot(offer->rect, "3-repair-offered");
  AnswerYes(*offer);
  auto box = StoreTaskEnd("4-repaired");
  ASSERT_TRUE(box);
  EXPECT_TRUE(ReadFile(changed) == released) << "the changed file was not mended";
  CloseEndMessage(*box);
  DoubleClick(*main, kFirstServer);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// Started in a folder without a game, the launcher offers to install it there, naming the
// download; the install is shown by the progress window, and the installed game then starts.
TEST_F(LauncherE2E, AFolderWithoutAGameIsOfferedAnInstallAndTheInstalledGameStarts) {
  ServeStore();
  game_ = temp_.path() / platform::PathFromUtf8("游戏");
  AddLauncher();
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  auto offer = WaitForMessageBox();
  ASSERT_TRUE(offer) << "no install offered";
  Screenshot(offer->rect, "3-install-offered");
  AnswerYes(*offer);
  auto box = StoreTaskEnd("4-installed");
  ASSERT_TRUE(box);
  EXPECT_EQ(Version().substr(0, 8), "1,0,0,3 ");
  const fs::path tree = platform::PathFromUtf8(Tree(3));
  for (const char* name : {"bin/game.bin", "readme.txt", "新/檔案.txt"})
    EXPECT_TRUE(ReadFile(game_ / platform::PathFromUtf8(name)) == ReadFile(tree / platform::PathFromUtf8(name))) << name;
  CloseEndMessage(*box);
  DoubleClick(*main, kFirstServer);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// 修复游戏 on a game older than every record the server keeps says to update first and writes
// nothing; the update that follows keeps no record of a check it never had.
TEST_F(LauncherE2E, RepairGameOfAVersionTheStoreNoLongerKeepsAsksForAnUpdateFirst) {
  ServeStore();
  game_ = temp_.path() / platform::PathFromUtf8("游戏");
  fs::copy(platform::PathFromUtf8(Tree(1)), game_, fs::copy_options::recursive);
  AddLauncher();
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  Click(*main, kFirstServer);
  Click(*main, kRepairGame);
  auto box = StoreTaskEnd("3-update-first");
  ASSERT_TRUE(box);
  EXPECT_EQ(Version().substr(0, 8), "1,0,0,1 ");
  EXPECT_FALSE(fs::exists(game_ / "installstate.txt"));
  CloseEndMessage(*box);
  // The main window is back: 退出 asks, and 是 ends the launcher.
  Click(*main, {724 + 10, 7 + 10});
  auto confirm = WaitForMessageBox();
  ASSERT_TRUE(confirm) << "退出 asked nothing";
  AnswerYes(*confirm);
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// An update from a checked version carries the check's record to the new version, so the next
// start's quick check has its files to compare with.
TEST_F(LauncherE2E, AnUpdateCarriesTheRecordOfTheLastCheckToTheNewVersion) {
  ServeStore({"--big-mib", "2"}, "500k", 3);  // the enter-game button is seen disabled first
  game_ = temp_.path() / platform::PathFromUtf8("游戏");
  fs::copy(platform::PathFromUtf8(Tree(1)), game_, fs::copy_options::recursive);
  const RunResult verify = Patchctl({"verify", "--dir", platform::PathToUtf8(game_), nginx_->Host()}, temp_.path());
  ASSERT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  ASSERT_NE(ReadFile(game_ / "installstate.txt").find("version\t1.0.0.1"), std::string::npos);
  AddLauncher();
  StartLauncher();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  DoubleClick(*main, kFirstServer);
  auto progress = WaitForWindow(kProgressTitle, 508, 200);
  ASSERT_TRUE(progress) << "no progress window";
  ASSERT_TRUE(WaitForEnterGame(*progress)) << "the update did not end";
  EXPECT_EQ(Version().substr(0, 8), "1,0,0,3 ");
  EXPECT_NE(ReadFile(game_ / "installstate.txt").find("version\t1.0.0.3"), std::string::npos)
      << ReadFile(game_ / "installstate.txt");
  Click(*progress, kEnterGame);
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(launcher_->Wait(30s), 0);
}

// The launcher as the publisher builds the next one: the same program carrying another version
// (AUTOPATCH_LAUNCHER_VERSION) in its record; empty when the program has no record.
std::string LauncherCarrying(std::string program, const std::string& version) {
  const std::string tag = "autopatch-launcher-version:";
  for (std::size_t at = program.find(tag); at != std::string::npos; at = program.find(tag, at + 1)) {
    const std::size_t text = at + tag.size();
    if (text >= program.size() || program[text] < '0' || program[text] > '9') continue;  // the tag alone
    const std::size_t end = program.find('\0', text);
    std::string record = version;
    record.resize(std::max(end - text, version.size()), '\0');
    program.replace(text, record.size(), record);
    return program;
  }
  return {};
}

TEST_F(LauncherE2E, NewerLauncherOnTheServerReplacesTheRunningOneWhichThenReachesTheGame) {
  ServeSample({"--patcher-version", "9,0,0,0"});
  // The published launcher: this launcher built as the next version.
  const std::string published = LauncherCarrying(launcherProgram_, "9,0,0,0");
  ASSERT_FALSE(published.empty()) << "no version record in the launcher";
  std::ofstream(sample_->server() / "vovUdede.exe", std::ios::binary | std::ios::trunc) << published;
  // patchctl reads the version inside the published program: it signs this tree, and refuses one
  // whose patchver.ini offers another version.
  const fs::path key = temp_.path() / "publisher.key";
  ASSERT_EQ(Patchctl({"keygen", platform::PathToUtf8(key)}, temp_.path()).exitCode, 0);
  const RunResult sign = Patchctl({"sign", "--key", platform::PathToUtf8(key), platform::PathToUtf8(sample_->server())}, temp_.path());
  EXPECT_EQ(sign.exitCode, 0) << sign.err;
  const fs::path offering = temp_.path() / "offering-another";
  fs::copy(sample_->server(), offering, fs::copy_options::recursive);
  std::ofstream(offering / "patchver.ini", std::ios::trunc)
      << "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=9,0,0,1\r\n";
  const RunResult mismatch = Patchctl({"sign", "--key", platform::PathToUtf8(key), platform::PathToUtf8(offering)}, temp_.path());
  EXPECT_NE(mismatch.exitCode, 0);
  EXPECT_NE(mismatch.err.find("carries 9,0,0,0"), std::string::npos) << mismatch.err;
  InstallGame(1);
  StartLauncher();
  const int oldPid = launcher_->pid();
  auto main = AcceptAgreement();
  ASSERT_TRUE(main);
  DoubleClick(*main, kFirstServer);

  EXPECT_EQ(launcher_->Wait(60s), 0) << "the old launcher ends after handing over";
  // The copy replaces the program and starts it again; the new one shows the agreement.
  auto agreement = WaitForWindow(kTitle, 390, 630);
  ASSERT_TRUE(agreement) << "the new launcher did not come up";
  EXPECT_NE(agreement->pid, oldPid);
  Screenshot(agreement->rect, "3-new-launcher");
  std::string arguments = ReadFile("/proc/" + std::to_string(agreement->pid) + "/cmdline");
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  EXPECT_NE(arguments.find("vovUdede.exe -CreateTestServerFile"), std::string::npos) << arguments;
  EXPECT_TRUE(ReadFile(game_ / "vovUdede.exe") == published) << "the program file is the published one";
  EXPECT_FALSE(fs::exists(game_ / "vovUdede.exe.p"));
  EXPECT_FALSE(fs::exists(game_ / "launches.log"));

  // The new launcher carries the offered version: entering a server updates the game and starts
  // it, with no second download of the launcher.
  auto again = AcceptAgreement();
  ASSERT_TRUE(again);
  DoubleClick(*again, kFirstServer);
  auto progress = WaitForWindow(kProgressTitle, 508, 200);
  ASSERT_TRUE(progress) << "the new launcher showed no progress window";
  // The enter-game button does nothing until the update is applied: press it until the game
  // starts (however quickly the update ended, before or after the window came up).
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  while (!fs::exists(game_ / "launches.log") && std::chrono::steady_clock::now() < deadline) {
    Click(*progress, kEnterGame);
    platform::SleepMilliseconds(500);
  }
  ASSERT_TRUE(fs::exists(game_ / "launches.log")) << "the new launcher never started the game";
  ExpectGameAndCompanionStarted();
  EXPECT_EQ(nginx_->Requests("/vovUdede.exe").size(), 1u) << "the launcher was downloaded again";
  EXPECT_EQ(Version().substr(0, 8), "1,0,0,3 ");
}

// The target and working folder of a shell link (.lnk) file: its link information's local path
// and its string data, as the Start menu starts it.
struct ShellLink {
  std::string target;
  std::string workingFolder;
};

std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

std::optional<ShellLink> ReadShellLink(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 0x4C || Le(bytes, 0, 4) != 0x4C) return std::nullopt;
  const std::uint32_t flags = Le(bytes, 0x14, 4);
  std::size_t at = 0x4C;
  if (flags & 0x1) at += 2 + Le(bytes, at, 2);  // the target as a shell item list
  ShellLink link;
  if (flags & 0x2) {  // link information: the target's local path (ANSI, NUL-terminated)
    const std::size_t info = at;
    const std::size_t path = info + Le(bytes, info + 16, 4);
    link.target = bytes.substr(path, bytes.find('\0', path) - path);
    at += Le(bytes, info, 4);
  }
  // String data: name, relative path, working folder, arguments, icon; UTF-16 counted strings.
  for (std::uint32_t flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
    if (!(flags & flag)) continue;
    const std::uint32_t count = Le(bytes, at, 2);
    std::u16string text;
    for (std::uint32_t i = 0; i < count; ++i) text += static_cast<char16_t>(Le(bytes, at + 2 + 2 * i, 2));
    at += 2 + 2 * count;
    text.resize(std::min(text.size(), text.find(u'\0')));  // some writers count a closing NUL
    if (flag == 0x10u) link.workingFolder = platform::WideToUtf8(text);
  }
  return link;
}

// The players' installer of the whole game (scripts/make-installer from the Windows build that
// AUTOPATCH_WINDOWS_SHIPPED_BUILD names), installed and uninstalled silently: the game in the
// user's programs folder, a Start-menu shortcut that starts the launcher in it, the entry of the
// list of installed programs, and an uninstaller that takes back what was installed and leaves
// what the player made there.
TEST_F(LauncherE2E, InstallerPutsTheGameInPlaceAndItsUninstallerLeavesThePlayersFiles) {
  const char* build = std::getenv("AUTOPATCH_WINDOWS_SHIPPED_BUILD");
  if (system_->Name() != "wine" || build == nullptr || *build == '\0')
    GTEST_SKIP() << "the installer is a Windows program: AUTOPATCH_WINDOWS_SHIPPED_BUILD names the Windows build "
                    "(scripts/test --windows sets it)";
  sample_ = MakeSample(temp_.path());
  ASSERT_TRUE(sample_);
  const fs::path gameTree = temp_.path() / "game-tree";
  fs::copy(sample_->game(1), gameTree, fs::copy_options::recursive);
  std::ofstream(gameTree / "licence.txt", std::ios::binary) << platform::Utf8ToAnsi("用户协议\r\n");
  const fs::path installer = temp_.path() / "setup.exe";
  Child::Options quiet{temp_.path(), temp_.path() / "tool.out", temp_.path() / "tool.err"};
  auto made = Child::Start({std::string(E2E_SOURCE_DIR) + "/../../scripts/make-installer", "--build", build, "--game",
                            platform::PathToUtf8(gameTree), "--out", platform::PathToUtf8(installer)},
                           quiet);
  ASSERT_TRUE(made && made->Wait(300s) == 0) << ReadFile(temp_.path() / "tool.err");
  const std::string wineRun = std::string(E2E_SOURCE_DIR) + "/../../scripts/wine-run";
  const auto wine = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), wineRun);
    auto child = Child::Start(argv, quiet);
    return child ? child->Wait(300s) : -1;
  };
  const std::string uninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Fernwick";
  wine({"reg", "delete", uninstallKey, "/f"});  // what an earlier, failed run may have left

  ASSERT_EQ(wine({system_->PathAsSeen(installer), "/S"}), 0) << ReadFile(temp_.path() / "tool.err");
  // The shortcut of the user's Start menu starts the launcher in the game folder.
  const fs::path menu = system_->PathOnDisk(
      "C:\\users\\" + std::string(std::getenv("USER") ? std::getenv("USER") : "root") +
      "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Fernwick.lnk");
  const auto link = ReadShellLink(menu);
  ASSERT_TRUE(link) << "no Start-menu shortcut at " << platform::PathToUtf8(menu);
  EXPECT_TRUE(link->target.ends_with("\\AppData\\Local\\Programs\\Fernwick\\vovUdede.exe")) << link->target;
  EXPECT_EQ(link->workingFolder + "\\vovUdede.exe", link->target);
  const fs::path installed = system_->PathOnDisk(link->workingFolder);
  for (const std::string& name : FilesBelow(gameTree))
    EXPECT_TRUE(ReadFile(installed / platform::PathFromUtf8(name)) == ReadFile(gameTree / platform::PathFromUtf8(name)))
        << name;
  EXPECT_TRUE(ReadFile(installed / "vovUdede.exe") == ReadFile(platform::PathFromUtf8(build) / "src/launcher/vovUdede.exe"));
  EXPECT_EQ(ReadFile(installed / "TestServer.dat"), std::string(4, '\0'));

  // The entry of the list of installed programs, with the quiet uninstall it offers.
  Child::Options query{temp_.path(), temp_.path() / "reg.out", temp_.path() / "reg.err"};
  auto reg = Child::Start({wineRun, "reg", "query", uninstallKey}, query);
  ASSERT_TRUE(reg && reg->Wait(120s) == 0) << ReadFile(query.stderrFile);
  const std::string entry = ReadFile(query.stdoutFile);
  for (const std::string& value : std::vector<std::string>{"DisplayName    REG_SZ    Fernwick", "Publisher    REG_SZ    Melodane",
                                   "InstallLocation    REG_SZ    " + link->workingFolder,
                                   "QuietUninstallString    REG_SZ    \"" + link->workingFolder + "\\uninstall.exe\" /S"})
    EXPECT_NE(entry.find(value), std::string::npos) << value << " not in\n" << entry;

  // Started from the shortcut's target in its working folder, the launcher shows its first window.
  Child::Options start{installed, temp_.path() / "launcher.out", temp_.path() / "launcher.err"};
  auto started = Child::Start(system_->StartCommand(system_->PathOnDisk(link->target)), start);
  ASSERT_TRUE(started);
  launcher_.emplace(std::move(*started));
  auto agreement = WaitForWindow(kTitle, 390, 630);
  ASSERT_TRUE(agreement) << "the installed launcher showed no window";
  Screenshot(agreement->rect, "installed-agreement");
  Click(*agreement, {227 + 45, 531 + 16});  // 退出
  EXPECT_EQ(launcher_->Wait(30s), 0);

  // The player's own files: one in a folder of the game, one in a folder of their own.
  const std::vector<std::string> gameFiles = FilesBelow(gameTree);
  const auto inFolder = std::find_if(gameFiles.begin(), gameFiles.end(),
                                     [](const std::string& name) { return name.find('/') != std::string::npos; });
  ASSERT_NE(inFolder, gameFiles.end()) << "the sample game has a folder";
  const fs::path gameFolder = installed / platform::PathFromUtf8(*inFolder).parent_path();
  std::ofstream(gameFolder / "player-notes.txt") << "mine";
  fs::create_directories(installed / "ScreenShot");
  std::ofstream(installed / "ScreenShot" / "shot0001.bmp") << "picture";

  ASSERT_EQ(wine({system_->PathAsSeen(installed / "uninstall.exe"), "/S"}), 0);
  // The uninstaller runs on from a copy of itself and removes uninstall.exe last.
  for (int tries = 0; tries < 600 && fs::exists(installed / "uninstall.exe"); ++tries) platform::SleepMilliseconds(100);
  EXPECT_FALSE(fs::exists(installed / "uninstall.exe"));
  for (const std::string& name : FilesBelow(installed))
    EXPECT_TRUE(name == "ScreenShot/shot0001.bmp" || platform::PathFromUtf8(name).filename() == "player-notes.txt") << name << " left";
  EXPECT_EQ(ReadFile(gameFolder / "player-notes.txt"), "mine");
  EXPECT_EQ(ReadFile(installed / "ScreenShot" / "shot0001.bmp"), "picture");
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_NE(wine({"reg", "query", uninstallKey}), 0) << "the entry of installed programs is left";
}

}  // namespace
}  // namespace e2e
