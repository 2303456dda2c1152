// patchctl update's downloads end to end, against nginx (and the in-process server where nginx
// cannot misbehave as needed): many files fetched at once and killed again and again, the speed
// cap, a host that goes away halfway through a large file, and a server that trickles. Written
// once: download_e2e_test runs the Linux patchctl, wine_download_e2e_test the Windows
// patchctl.exe under Wine (see patchctl_system.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/patchctl_system.h"
#include "platform/path_text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The worker writes a file's record after each chunk it writes: a kill between the two leaves
// the record up to one chunk behind the file, never ahead of it.
constexpr std::uint64_t kChunk = 10240;

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

class DownloadE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = system_->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  }

  void ServeSample(const std::vector<std::string>& sampleArgs, const std::string& limitRate = "0") {
    sample_ = MakeSample(temp_.path(), sampleArgs);
    ASSERT_TRUE(sample_);
    nginx_ = std::make_unique<Nginx>(sample_->server(), temp_.path() / "nginx", Nginx::Options{limitRate, 0});
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
    game_ = temp_.path() / "game";
    fs::copy(sample_->game(1), game_, fs::copy_options::recursive);
  }

  std::vector<std::string> UpdateArgs(const std::vector<std::string>& extra, const std::string& host) const {
    std::vector<std::string> args{"update", "--dir", system_->PathAsSeen(game_)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(host);
    return args;
  }

  Child Start(const std::vector<std::string>& extra, const std::string& host) {
    Child::Options options;
    options.stdoutFile = temp_.path() / "update.out";
    options.stderrFile = temp_.path() / "update.err";
    auto child = Child::Start(system_->Command(UpdateArgs(extra, host)), options);
    EXPECT_TRUE(child);
    return std::move(*child);
  }

  int Run(const std::vector<std::string>& extra, const std::string& host) {
    Child run = Start(extra, host);
    return run.Wait(300s);
  }

  // Bytes of the patch files on disk while they arrive (their temporary files).
  std::map<std::string, std::uint64_t> Partials() const {
    std::map<std::string, std::uint64_t> sizes;
    for (const std::string& name : FilesBelow(game_)) {
      if (name.ends_with(".p")) sizes[name.substr(0, name.size() - 2)] = SizeOf(game_ / platform::PathFromUtf8(name));
    }
    return sizes;
  }
  std::uint64_t PartialBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& [name, size] : Partials()) bytes += size;
    return bytes;
  }

  // Waits until nginx has logged every request it was serving (a cut one is logged once nginx
  // notices the cut), so that the next run's requests follow in the log.
  void WaitForQuietLog() const {
    std::size_t before = nginx_->AccessLog().size();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(200ms);
      const std::size_t now = nginx_->AccessLog().size();
      if (now == before) return;
      before = now;
    }
  }

  void ExpectUpdatedGame() { ExpectUpdated(*sample_, game_, "1,0,0,1", temp_.path()); }
  std::string Output() const { return ReadFile(temp_.path() / "update.out") + ReadFile(temp_.path() / "update.err"); }

  std::unique_ptr<PatchctlSystem> system_ = MakePatchctlSystem();
  testsupport::TempDir temp_;
  std::optional<Sample> sample_;
  std::unique_ptr<Nginx> nginx_;
  fs::path game_;
};

// 24 files of 512 KiB, six at a time at 1 MB/s each, killed outright three times while they
// arrive: each run continues every file from its own record (a range from where the file stood,
// at most a chunk before), a file is fetched from its start again only when the kill came before
// its first record, and the update ends byte for byte.
TEST_F(DownloadE2E, ManyFilesAtOnceSurviveAKillLoopAndEndByteForByte) {
  constexpr int kFiles = 24;
  constexpr std::uint64_t kFileBytes = 512 << 10;
  ServeSample({"--many", std::to_string(kFiles), "--many-kib", "512"}, "1m");
  const double killAt[] = {0.15, 0.4, 0.65};
  std::vector<std::map<std::string, std::uint64_t>> atKill;  // each file's bytes on disk at each kill
  std::vector<std::size_t> requestsBefore;                  // nginx's requests before each run
  std::size_t mostInFlight = 0;
  for (const double fraction : killAt) {
    requestsBefore.push_back(nginx_->AccessLog().size());
    Child run = Start({}, nginx_->Host());
    const auto deadline = Clock::now() + 120s;
    while (PartialBytes() < fraction * kFiles * kFileBytes && run.Running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(run.Running()) << Output();
    system_->Kill(run);
    atKill.push_back(Partials());
    WaitForQuietLog();
    std::size_t inFlight = 0;
    for (const auto& [name, size] : atKill.back()) inFlight += size > 0 && size < kFileBytes ? 1 : 0;
    mostInFlight = std::max(mostInFlight, inFlight);
  }
  requestsBefore.push_back(nginx_->AccessLog().size());
  ASSERT_EQ(Run({}, nginx_->Host()), 0) << Output();
  ExpectUpdatedGame();
  EXPECT_GE(mostInFlight, 2u) << "several files were on their way at a kill";

  const std::vector<AccessEntry> log = nginx_->AccessLog();
  for (std::size_t run = 1; run < requestsBefore.size(); ++run) {
    const std::size_t end = run + 1 < requestsBefore.size() ? requestsBefore[run + 1] : log.size();
    for (std::size_t i = requestsBefore[run]; i < end; ++i) {
      const AccessEntry& request = log[i];
      const std::string name = request.uri.substr(1);
      if (!name.starts_with("extra/")) continue;
      const std::uint64_t onDisk = atKill[run - 1].contains(name) ? atKill[run - 1].at(name) : 0;
      if (request.range == "-") {
        EXPECT_LT(onDisk, kChunk) << name << " fetched again from its start in run " << run;
        continue;
      }
      ASSERT_TRUE(request.range.starts_with("bytes=")) << request.range;
      const std::uint64_t from = std::stoull(request.range.substr(6));
      EXPECT_LE(from, onDisk) << name << " in run " << run;
      EXPECT_GE(from + kChunk, onDisk) << name << " in run " << run;
    }
  }
}

// A cap of 1 MiB a second on the whole download, six files at once: at every look, what has
// arrived stays within the cap times the time since the run began, plus a tenth of a second's
// burst and a piece per file.
TEST_F(DownloadE2E, TheSpeedCapHoldsOverTheWholeDownload) {
  constexpr std::uint64_t kRate = 1 << 20;
  ServeSample({"--many", "12", "--many-kib", "512"});
  const auto start = Clock::now();
  Child run = Start({"--limit-rate", "1M"}, nginx_->Host());
  std::uint64_t seen = 0;
  while (run.Running()) {
    const std::uint64_t bytes = PartialBytes();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(static_cast<double>(bytes), kRate * seconds + kRate * 0.1 + 6 * 100 * 1024) << "after " << seconds << " s";
    seen = std::max(seen, bytes);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(run.Wait(10s), 0) << Output();
  EXPECT_GT(seen, 0u) << "the download was watched while it ran";
  ExpectUpdatedGame();
}

// The patch server goes away halfway through a large file: the update goes on at the further
// host with a range from where the file stood, fetches nothing twice and ends byte for byte.
TEST_F(DownloadE2E, AHostStoppedHalfwayHandsTheFileToTheSecondHost) {
  constexpr std::uint64_t kBig = 24ull << 20;
  ServeSample({"--big-mib", "24"}, "4m");
  Nginx second(sample_->server(), temp_.path() / "nginx2", {});
  ASSERT_TRUE(second.running());
  const fs::path partial = game_ / "bin" / "big.dat.p";
  Child run = Start({"--mirror", second.Host()}, nginx_->Host());
  const auto deadline = Clock::now() + 120s;
  while (SizeOf(partial) < kBig / 2 && run.Running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const std::uint64_t beforeStop = SizeOf(partial);
  ASSERT_GE(beforeStop, kBig / 2) << Output();

  nginx_->Stop();

  ASSERT_EQ(run.Wait(300s), 0) << Output();
  ExpectUpdatedGame();
  const auto requests = second.Requests("/bin/big.dat");
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].range.starts_with("bytes=")) << requests[0].range;
  const std::uint64_t from = std::stoull(requests[0].range.substr(6));
  EXPECT_GE(from + kChunk, beforeStop) << "the bytes fetched before the stop were kept";
  EXPECT_EQ(requests[0].bytesSent, kBig - from) << "the second host sent the rest, once";
}

// release.sig trickles a byte every few seconds: with --stall-timeout 2, every try is cut after
// about two seconds, not only the first, so the tries follow each other at the retry pauses (1,
// 2, 4 s) plus the stall time, far below the client's own 30 s.
TEST_F(DownloadE2E, EveryTryAtATricklingServerIsCutAtTheStallTimeAskedFor) {
  sample_ = MakeSample(temp_.path());
  ASSERT_TRUE(sample_);
  const fs::path key = temp_.path() / "publisher.key";
  const auto publicKey = MakePublisherKey(key, temp_.path());
  ASSERT_TRUE(publicKey);
  ASSERT_EQ(Patchctl({"sign", "--key", platform::PathToUtf8(key), platform::PathToUtf8(sample_->server())}, temp_.path()).exitCode, 0);
  game_ = temp_.path() / "game";
  fs::copy(sample_->game(1), game_, fs::copy_options::recursive);
  testsupport::TestHttpServer server;
  server.ServeDirectory(sample_->server());
  server.Script("/release.sig", testsupport::Fault::Slow(1, 2500), 1000);

  Child run = Start({"--stall-timeout", "2", "--publisher-key", *publicKey}, server.Host());
  const auto deadline = Clock::now() + 90s;
  while (server.RequestCount("/release.sig") < 4 && run.Running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  system_->Kill(run);

  std::vector<Clock::time_point> tries;
  for (const auto& request : server.Requests()) {
    if (request.path == "/release.sig") tries.push_back(request.at);
  }
  ASSERT_GE(tries.size(), 4u) << Output();
  const int pausesMs[] = {1000, 2000, 4000};
  for (std::size_t i = 1; i < 4; ++i) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(tries[i] - tries[i - 1]).count();
    EXPECT_LT(took, pausesMs[i - 1] + 3 * 2000) << "try " << i << " ran " << took << " ms";
  }
}

}  // namespace
}  // namespace e2e
