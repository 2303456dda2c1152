// patchctl update against a real web server (nginx on loopback): full updates checked byte for
// byte, downloads and the apply stage interrupted and resumed, server faults, hostile patch
// content and the patcher's self-update.
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNoConnection[] = "错误：无法和更新服务器建立连接";
constexpr char kBadPatchInfo[] = "错误：错误的补丁文件信息";
constexpr char kZipMessage[] = "zip包解压错误，可能是文件损坏，建议更新手动补丁";
constexpr char kApplyMessage[] = "更新补丁出错";
constexpr char kUpToDate[] = "游戏不需要更新";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Each line of the output as a JSON object; a line that is not one fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object() && event.contains("event")) << "not an event: " << line;
    if (event.is_object()) events.push_back(std::move(event));
  }
  return events;
}

std::size_t Count(const std::vector<nlohmann::json>& events, const std::string& kind) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const nlohmann::json& event) {
    return event.value("event", "") == kind;
  }));
}

std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

class UpdateE2E : public ::testing::Test {
 protected:
  // Makes the sample and serves its server tree with nginx.
  void ServeSample(const std::vector<std::string>& sampleArgs = {}, const Nginx::Options& options = {}) {
    sample_ = MakeSample(temp_.path(), sampleArgs);
    ASSERT_TRUE(sample_);
    nginx_ = std::make_unique<Nginx>(sample_->server(), temp_.path() / "nginx", options);
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
  }
  // A copy of the sample game at 1,0,0,<from>.
  fs::path Game(int from) {
    const fs::path game = temp_.path() / "game";
    fs::copy(sample_->game(from), game, fs::copy_options::recursive);
    return game;
  }
  RunResult Update(const fs::path& game, const std::string& host) {
    return Patchctl({"update", "--dir", platform::PathToUtf8(game), host}, temp_.path());
  }
  Child StartUpdate(const fs::path& game, bool pipe = false) {
    Child::Options options;
    options.stdoutFile = pipe ? fs::path() : temp_.path() / "update.out";
    options.stderrFile = temp_.path() / "update.err";
    options.pipeStdout = pipe;
    options.pipeSize = 4096;
    auto child = Child::Start({platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "update", "--dir", platform::PathToUtf8(game),
                               nginx_->Host()},
                              options);
    EXPECT_TRUE(child);
    return std::move(*child);
  }
  // An update whose output is read up to the line that announces `file` and then no more: its
  // output pipe fills, which holds it in the apply stage before a later file.
  Child StartUpdateHeldAfter(const fs::path& game, const std::string& file) {
    Child run = StartUpdate(game, /*pipe=*/true);
    bool reached = false;
    while (auto line = run.ReadLine(120s)) {
      if (*line == "正在更新 " + file) {
        reached = true;
        break;
      }
    }
    EXPECT_TRUE(reached) << "patchctl never announced " << file;
    return run;
  }
  std::string Version(const fs::path& game) {
    return Patchctl({"version", "show", "--dir", platform::PathToUtf8(game)}, temp_.path()).out;
  }

  testsupport::TempDir temp_;
  std::optional<Sample> sample_;
  std::unique_ptr<Nginx> nginx_;
};

class FullUpdate : public UpdateE2E, public ::testing::WithParamInterface<int> {};

TEST_P(FullUpdate, BringsTheGameToTheNewestVersionByteForByte) {
  ServeSample();
  const fs::path game = Game(GetParam());
  const RunResult first = Update(game, nginx_->Host());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ExpectUpdated(*sample_, game, "1,0,0," + std::to_string(GetParam()), temp_.path());
  EXPECT_EQ(nginx_->Requests("/readme.txt").size(), GetParam() == 1 ? 1u : 0u);

  // A second run finds the game current and fetches no patch file.
  const std::size_t requestsBefore = nginx_->AccessLog().size();
  const RunResult second = Update(game, nginx_->Host());
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(Contains(second.out, kUpToDate)) << second.out;
  EXPECT_EQ(nginx_->AccessLog().size(), requestsBefore + 2);  // patchver.ini, patchinfo.pfo
}

INSTANTIATE_TEST_SUITE_P(FromEachPublishedVersion, FullUpdate, ::testing::Values(1, 2));

// Waits until the file has grown to at least `bytes` while the child runs.
bool WaitForSize(Child& child, const fs::path& file, std::uint64_t bytes) {
  for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    if (SizeOf(file) >= bytes) return true;
    if (!child.Running()) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(UpdateE2E, InterruptedDownloadsResumeWithRangeAndGiveTheSameResult) {
  constexpr std::uint64_t kBig = 40ull << 20;
  ServeSample({"--big-mib", "40"}, Nginx::Options{"8m"});
  const fs::path game = Game(1);
  const fs::path partial = game / "bin" / "big.dat.p";

  // Stopped twice: with Ctrl-C (clean stop) at a quarter, killed outright at about 60 %.
  std::vector<std::uint64_t> sizeAtStop;
  const std::pair<int, double> stops[] = {{SIGINT, 0.25}, {SIGKILL, 0.6}};
  for (const auto& [signal, fraction] : stops) {
    Child run = StartUpdate(game);
    ASSERT_TRUE(WaitForSize(run, partial, static_cast<std::uint64_t>(kBig * fraction)));
    run.Signal(signal);
    EXPECT_EQ(run.Wait(60s), signal == SIGINT ? 130 : 128 + SIGKILL) << ReadFile(temp_.path() / "update.err");
    EXPECT_TRUE(fs::exists(game / "download.ifo"));
    sizeAtStop.push_back(SizeOf(partial));
  }
  const RunResult last = Update(game, nginx_->Host());
  ASSERT_EQ(last.exitCode, 0) << last.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());

  // Each later request starts where the file on disk stood (at most one chunk before it).
  const auto requests = nginx_->Requests("/bin/big.dat");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].range, "-");
  std::uint64_t sent = 0;
  constexpr std::uint64_t kChunkSlack = 1 << 20;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    ASSERT_TRUE(requests[i].range.starts_with("bytes=")) << requests[i].range;
    const std::uint64_t from = std::stoull(requests[i].range.substr(6));
    EXPECT_LE(from, sizeAtStop[i - 1]);
    EXPECT_GE(from + kChunkSlack, sizeAtStop[i - 1]);
  }
  for (const auto& request : requests) sent += request.bytesSent;
  RecordProperty("bytes_sent_beyond_file", std::to_string(static_cast<long long>(sent) - static_cast<long long>(kBig)));
  RecordProperty("resumed_from", requests[1].range + " " + requests[2].range);
  // What the server sent beyond the file is what was in flight when each run stopped.
  EXPECT_GE(sent, kBig);
  EXPECT_LE(sent, kBig + 2 * 2 * kChunkSlack) << "sent " << sent;
  // The small files were fetched once and not again.
  EXPECT_EQ(nginx_->Requests("/resources.zip").size(), 1u);
}

TEST_F(UpdateE2E, InterruptedApplySkipsTheFilesInstalledBefore) {
  constexpr int kFiles = 400;
  ServeSample({"--many", std::to_string(kFiles)});
  const fs::path game = Game(1);
  // patchctl prints a line before each file it installs; held on its output, it is killed there.
  Child run = StartUpdateHeldAfter(game, "extra/f0050.txt");
  ASSERT_FALSE(HasFailure());
  std::this_thread::sleep_for(500ms);
  run.Signal(SIGKILL);
  EXPECT_EQ(run.Wait(60s), 128 + SIGKILL);

  // Killed mid-apply: the first files are in place, the last ones still wait as .p files.
  EXPECT_TRUE(fs::exists(game / "extra" / "f0000.txt"));
  EXPECT_FALSE(fs::exists(game / "extra" / "f0000.txt.p"));
  EXPECT_TRUE(fs::exists(game / "extra" / "f0399.txt.p"));
  EXPECT_FALSE(fs::exists(game / "extra" / "f0399.txt"));
  EXPECT_TRUE(fs::exists(game / "download.ifo"));

  const RunResult again = Update(game, nginx_->Host());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
  EXPECT_EQ(nginx_->Requests("/extra/f0000.txt").size(), 1u);  // nothing fetched twice
  EXPECT_EQ(nginx_->Requests("/extra/f0399.txt").size(), 1u);
}

TEST_F(UpdateE2E, AnInterruptDuringTheApplyStageLetsItFinishAndReportsTheUpdate) {
  ServeSample({"--many", "400"});
  const fs::path game = Game(1);
  // Held on its full output pipe before a file of the apply stage, patchctl gets Ctrl-C there.
  Child run = StartUpdateHeldAfter(game, "extra/f0050.txt");
  ASSERT_FALSE(HasFailure());
  run.Signal(SIGINT);
  std::string rest;
  while (auto line = run.ReadLine(120s)) rest += *line + "\n";
  // The apply stage is not cut short, so the game is updated and the run says so.
  EXPECT_EQ(run.Wait(60s), 0) << ReadFile(temp_.path() / "update.err");
  EXPECT_TRUE(Contains(rest, "更新结束")) << rest;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
}

// --- downloads that make no progress ---

TEST_F(UpdateE2E, APatchFileThatKeepsFailingEndsTheRunAfterTheStallTimeout) {
  ServeSample();
  fs::remove(sample_->server() / "plain.zip");  // answered 404 at every attempt
  const fs::path game = Game(1);
  const RunResult run =
      Patchctl({"update", "--dir", platform::PathToUtf8(game), "--stall-timeout", "4", nginx_->Host()}, temp_.path());
  EXPECT_EQ(run.exitCode, 13) << run.err;
  EXPECT_TRUE(Contains(run.err, "no download progress for 4 s")) << run.err;
  // A refused file is asked again only after a long pause, not at once.
  EXPECT_EQ(nginx_->Requests("/plain.zip").size(), 1u);
  // Nothing installed, and what was fetched waits for the next run.
  EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));
  EXPECT_TRUE(fs::exists(game / "download.ifo"));
  EXPECT_TRUE(fs::exists(game / "resources.zip.p"));
}

TEST_F(UpdateE2E, ASlowDownloadThatKeepsFetchingIsNotAStall) {
  // About six seconds at 1 MiB/s, twice the stall timeout: only a pause of the bytes counts.
  ServeSample({"--big-mib", "6"}, Nginx::Options{"1m"});
  const fs::path game = Game(1);
  const RunResult run =
      Patchctl({"update", "--dir", platform::PathToUtf8(game), "--stall-timeout", "3", nginx_->Host()}, temp_.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
}

// --- what patchctl update prints ---

// The downloads last about three seconds, so that progress is reported several times.
class UpdateOutput : public UpdateE2E {
 protected:
  void SetUp() override { ServeSample({"--big-mib", "6"}, Nginx::Options{"2m"}); }
  // Runs the update, with its seconds.
  RunResult Run(const std::vector<std::string>& options, double* seconds) {
    const fs::path game = Game(1);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"update", "--dir", platform::PathToUtf8(game), nginx_->Host()});
    const auto start = std::chrono::steady_clock::now();
    RunResult run = Patchctl(args, temp_.path());
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
    return run;
  }
};

TEST_F(UpdateOutput, JsonIsOneObjectPerEventFromThePlanToTheResult) {
  double seconds = 0;
  const RunResult run = Run({"--json"}, &seconds);
  const std::vector<nlohmann::json> events = JsonLines(run.out);
  ASSERT_EQ(Count(events, "plan"), 1u) << run.out;
  const auto plan = std::find_if(events.begin(), events.end(), [](const auto& e) { return e["event"] == "plan"; });
  const std::size_t files = plan->value("files", 0u);
  ASSERT_GE(files, 2u);
  EXPECT_GE(plan->value("bytes", 0ull), 6ull << 20);

  // Every file starts once and is done once, in plan order, each start before its end.
  std::size_t started = 0, done = 0;
  bool bigFileSeen = false;
  for (auto event = plan; event != events.end(); ++event) {
    const std::string kind = (*event)["event"];
    if (kind == "fileStart") {
      EXPECT_EQ(event->value("file", 0u), ++started) << *event;
      EXPECT_EQ(event->value("files", 0u), files);
      bigFileSeen = bigFileSeen || (*event)["name"] == "bin/big.dat";
    } else if (kind == "fileDone") {
      EXPECT_EQ(event->value("file", 0u), ++done) << *event;
      EXPECT_LE(done, started);
    }
  }
  EXPECT_EQ(started, files);
  EXPECT_EQ(done, files);
  EXPECT_TRUE(bigFileSeen) << run.out;

  // Progress a few times a second at most, the last one with every byte.
  const std::size_t progress = Count(events, "progress");
  EXPECT_GE(progress, 2u);
  EXPECT_LE(progress, static_cast<std::size_t>(seconds * 4) + 2) << "in " << seconds << " s";
  const auto last = std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e["event"] == "progress"; });
  EXPECT_EQ(last->value("bytes", 0ull), last->value("totalBytes", 1ull)) << *last;

  EXPECT_EQ(events.back().value("event", ""), "result");
  EXPECT_EQ(events.back().value("exitCode", -1), 0);
  EXPECT_EQ(events.back().value("result", ""), "updated");
  EXPECT_EQ(events.back().value("reason", "x"), "");
}

TEST_F(UpdateOutput, OutputToAFileHasALinePerFileAndProgressAtMostOnceASecond) {
  double seconds = 0;
  const RunResult run = Run({}, &seconds);
  const auto plan = LinesStartingWith(run.out, "downloading ");
  ASSERT_EQ(plan.size(), 1u) << run.out;
  const int files = std::atoi(plan[0].c_str() + std::strlen("downloading "));
  const auto fetching = LinesStartingWith(run.out, "fetching ");
  ASSERT_EQ(fetching.size(), static_cast<std::size_t>(files)) << run.out;
  for (int i = 0; i < files; ++i) {
    EXPECT_TRUE(fetching[i].starts_with("fetching " + std::to_string(i + 1) + "/" + std::to_string(files) + " "))
        << fetching[i];
  }
  const std::size_t progress = LinesStartingWith(run.out, "progress: ").size();
  EXPECT_GE(progress, 1u);
  EXPECT_LE(progress, static_cast<std::size_t>(seconds) + 2) << "in " << seconds << " s";
  // The bars' texts, which change with every report, are not repeated line by line.
  EXPECT_TRUE(LinesStartingWith(run.out, "file: 文件进度").empty()) << run.out;
  EXPECT_LE(LinesStartingWith(run.out, "file: ").size() + LinesStartingWith(run.out, "total: ").size(),
            static_cast<std::size_t>(seconds) + 2)
      << run.out;
  EXPECT_FALSE(LinesStartingWith(run.out, "正在更新 ").empty()) << run.out;
}

TEST_F(UpdateE2E, ServerFaultsDuringThePlanStillEndInAFullUpdate) {
  sample_ = MakeSample(temp_.path());
  ASSERT_TRUE(sample_);
  testsupport::TestHttpServer server;
  server.ServeDirectory(sample_->server());
  using testsupport::Fault;
  server.Script("/patchinfo.pfo", Fault::Status(503), 3);
  server.Script("/resources.zip", Fault::Status(500), 5);
  server.Script("/resources.zip", Fault::CutMidBody(20000));
  server.Script("/bin/game.bin.z", Fault::ShortBody(100000));
  server.Script("/plain.zip", Fault::Status(502), 2);
  const fs::path game = Game(1);
  const RunResult run = Update(game, server.Host());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
  EXPECT_GE(server.RequestCount("/resources.zip"), 7);
}

TEST_F(UpdateE2E, UseStandbyFetchesThePatchFilesFromTheStandbyServer) {
  ServeSample();  // nginx is the standby server with every file
  testsupport::TestHttpServer main;  // the chosen server publishes only the two small files
  for (const char* name : {"patchver.ini", "patchinfo.pfo"}) {
    main.AddFile(std::string("/") + name, ReadFile(sample_->server() / name));
  }
  const fs::path game = Game(1);
  const RunResult run = Patchctl(
      {"update", "--dir", platform::PathToUtf8(game), "--standby", nginx_->Host(), "--use-standby", main.Host()}, temp_.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectUpdated(*sample_, game, "1,0,0,1", temp_.path());
  EXPECT_EQ(main.RequestCount("/resources.zip"), 0);
  EXPECT_EQ(nginx_->Requests("/resources.zip").size(), 1u);
  EXPECT_EQ(nginx_->Requests("/patchinfo.pfo").size(), 0u);
  EXPECT_NE(ReadFile(game / "GameVersionManage.ini").find("UpdateInStandbyServer=1"), std::string::npos);
}

TEST_F(UpdateE2E, ConnectionRefusedEndsWithItsOwnCode) {
  sample_ = MakeSample(temp_.path());
  ASSERT_TRUE(sample_);
  int closedPort = 0;
  {
    testsupport::TestHttpServer server;  // a port that was just in use and is now closed
    closedPort = server.port();
  }
  const fs::path game = Game(1);
  const RunResult run = Update(game, "127.0.0.1:" + std::to_string(closedPort));
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_TRUE(Contains(run.err, kNoConnection)) << run.err;

  // With --json the error is an event and the last event is the result with its reason.
  const RunResult json =
      Patchctl({"--json", "update", "--dir", platform::PathToUtf8(game), "127.0.0.1:" + std::to_string(closedPort)}, temp_.path());
  EXPECT_EQ(json.exitCode, 12);
  const std::vector<nlohmann::json> events = JsonLines(json.out);
  ASSERT_FALSE(events.empty()) << json.out;
  EXPECT_EQ(events.back().value("event", ""), "result") << json.out;
  EXPECT_EQ(events.back().value("exitCode", 0), 12);
  EXPECT_EQ(events.back().value("result", ""), "noConnection");
  EXPECT_FALSE(events.back().value("reason", "").empty()) << json.out;
  // The session's own text, then what failed.
  ASSERT_GE(Count(events, "error"), 1u) << json.out;
  EXPECT_EQ(events.front().value("text", ""), kNoConnection) << json.out;
}

TEST_F(UpdateE2E, AGameOlderThanEveryRecordIsTooOld) {
  ServeSample();
  const fs::path game = Game(1);
  ASSERT_EQ(Patchctl({"version", "set", "1,0,0,0", "--dir", platform::PathToUtf8(game)}, temp_.path()).exitCode, 0);
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 10) << run.err;
  EXPECT_TRUE(Contains(run.err, "您的游戏版本过低")) << run.err;
  EXPECT_EQ(nginx_->Requests("/readme.txt").size(), 0u);
}

// --- hostile patch content ---

// Every file below the test's directory except the game, the server's logs and patchctl's output.
std::vector<std::string> FilesOutsideTheGame(const fs::path& top) {
  std::vector<std::string> files;
  for (const std::string& name : FilesBelow(top)) {
    if (!name.starts_with("game/") && !name.starts_with("nginx/") && !name.starts_with("patchctl.")) {
      files.push_back(name);
    }
  }
  return files;
}

// Writes a zip whose entries climb out of the game directory.
void WriteClimbingZip(const fs::path& zip) {
  Child::Options options;
  options.stdoutFile = zip.parent_path() / "zip.out";
  options.stderrFile = zip.parent_path() / "zip.err";
  auto child = Child::Start({"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('datas/ok.dat', b'fine')\n"
                             "    z.writestr('datas/../../evil.txt', b'escaped')\n"
                             "    z.writestr('..\\\\evil2.txt', b'escaped')\n",
                             platform::PathToUtf8(zip)},
                            options);
  ASSERT_TRUE(child);
  ASSERT_EQ(child->Wait(60s), 0) << ReadFile(options.stderrFile);
}

TEST_F(UpdateE2E, AZipEntryClimbingOutOfTheGameIsRefused) {
  ServeSample();
  WriteClimbingZip(sample_->server() / "evil.zip");
  ASSERT_EQ(Patchctl({"patchinfo", "build", platform::PathToUtf8(sample_->server() / "patchinfo.pfo"), "--record",
                      "1,0,0,1=readme.txt,evil.zip", "--record", "1,0,0,3="},
                     temp_.path())
                .exitCode,
            0);
  const fs::path game = Game(1);
  const auto outsideBefore = FilesOutsideTheGame(temp_.path());
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 13);
  EXPECT_EQ(FilesOutsideTheGame(temp_.path()), outsideBefore);
  EXPECT_TRUE(Contains(run.err, kZipMessage)) << run.err;
  EXPECT_TRUE(Contains(run.err, kApplyMessage)) << run.err;
  for (const fs::path& outside : {temp_.path() / "evil.txt", temp_.path() / "evil2.txt", game / "evil.txt",
                                  game.parent_path().parent_path() / "evil.txt"}) {
    EXPECT_FALSE(fs::exists(outside)) << outside;
  }
  EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));
}

// patchinfo.pfo with one record whose file name leaves the game directory.
std::string ClimbingPatchInfo() {
  std::string bytes;
  auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  const std::string name = "../escape.txt";
  u32(2);
  u32(0x01000001);
  u32(1);
  bytes.append(2, '\0');  // kind
  u32(5);                 // size
  u32(static_cast<std::uint32_t>(name.size() + 1));
  bytes.append(name).push_back('\0');
  u32(0x01000003);
  u32(0);
  return bytes;
}

TEST_F(UpdateE2E, APatchInformationNameLeavingTheGameIsBadPatchInformation) {
  ServeSample();
  std::ofstream(sample_->server() / "patchinfo.pfo", std::ios::binary) << ClimbingPatchInfo();
  std::ofstream(sample_->dir / "escape.txt") << "publisher's file";
  const fs::path game = Game(1);
  const auto outsideBefore = FilesOutsideTheGame(temp_.path());
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 13);
  EXPECT_EQ(FilesOutsideTheGame(temp_.path()), outsideBefore);
  EXPECT_TRUE(Contains(run.err, kBadPatchInfo)) << run.err;
  EXPECT_FALSE(fs::exists(temp_.path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(temp_.path() / "escape.txt.p"));
  EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));
}

// --- self-update ---

TEST_F(UpdateE2E, ANewerPatcherIsDownloadedAndHandedOver) {
  ServeSample({"--patcher-version", "8,12,22,16"});
  const fs::path game = Game(1);
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 11) << run.err;
  EXPECT_TRUE(ReadFile(game / "vovUdede.exe.p") == ReadFile(sample_->expected() / "vovUdede.exe"));
  EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));  // the game waits for the new patcher
  EXPECT_EQ(nginx_->Requests("/patchinfo.pfo").size(), 0u);
}

TEST_F(UpdateE2E, AnEmptyPatcherIsNotHandedOver) {
  ServeSample({"--patcher-version", "8,12,22,16"});
  fs::resize_file(sample_->server() / "vovUdede.exe", 0);
  const fs::path game = Game(1);
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 13) << run.err;
  EXPECT_EQ(SizeOf(game / "vovUdede.exe.p"), 0u);
  EXPECT_FALSE(Contains(run.out, "自动补丁更新完成")) << run.out;
}

// --- what a failure names ---

TEST_F(UpdateE2E, AFailingApplyNamesItsFileAndCauseAfterItsMessage) {
  ServeSample();
  const fs::path game = Game(1);
  fs::remove(game / "readme.txt");
  fs::create_directories(game / "readme.txt" / "in the way");  // a folder where the new file goes
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 13) << run.err;
  const std::size_t message = run.err.find(kApplyMessage);
  const std::size_t cause = run.err.find("cannot rename readme.txt.p to readme.txt: Is a directory");
  ASSERT_NE(message, std::string::npos) << run.err;
  ASSERT_NE(cause, std::string::npos) << run.err;
  EXPECT_LT(message, cause) << run.err;
}

// A file the patch file lists but the server does not hold: asked for a few times over half a
// minute, then the run ends naming it and the answer; what was fetched stays for the next run.
TEST_F(UpdateE2E, APatchFileMissingOnTheServerEndsTheRunNamingIt) {
  ServeSample();
  fs::remove(sample_->server() / "plain.zip");
  const fs::path game = Game(1);
  const RunResult run = Update(game, nginx_->Host());
  EXPECT_EQ(run.exitCode, 13) << run.err;
  EXPECT_TRUE(Contains(run.err, "错误：无法从更新服务器获取更新文件")) << run.err;
  EXPECT_TRUE(Contains(run.err, "status 404 from http://" + nginx_->Host() + "/plain.zip")) << run.err;
  EXPECT_GE(nginx_->Requests("/plain.zip").size(), 2u);
  EXPECT_LE(nginx_->Requests("/plain.zip").size(), 5u);
  EXPECT_TRUE(Contains(Version(game), "1,0,0,1"));
  EXPECT_TRUE(fs::exists(game / "resources.zip.p"));
}

TEST_F(UpdateE2E, AStalledRunNamesTheFileThatKeepsFailing) {
  ServeSample();
  fs::remove(sample_->server() / "plain.zip");
  const fs::path game = Game(1);
  const RunResult run =
      Patchctl({"update", "--dir", platform::PathToUtf8(game), "--stall-timeout", "2", nginx_->Host()}, temp_.path());
  EXPECT_EQ(run.exitCode, 13) << run.err;
  EXPECT_TRUE(Contains(run.err, "status 404 from http://" + nginx_->Host() + "/plain.zip")) << run.err;
}

}  // namespace
}  // namespace e2e
