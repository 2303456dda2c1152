// Signed releases end to end: a tree released and signed by patchctl, served by nginx, updated by
// patchctl update with the publisher's key; every kind of tampering is refused with the game as it
// was, and without a key the same tampered tree installs as before.
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "e2e/e2e_support.h"
#include "engine/patch_info.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kExitFailed = 13;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Plain files of a game with their content, without what the launcher keeps for the install.
std::map<std::string, std::string> GameFiles(const fs::path& game) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(game)) {
    if (name == "patchver.txt" || name == "GameVersionManage.ini" || name == "release.time") continue;
    files[name] = ReadFile(game / fs::u8path(name));
  }
  return files;
}

class SignedReleaseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> argv{"python3", std::string(E2E_SOURCE_DIR) + "/make_game_trees.py",
                                  testsupport::BuiltProgram("patchctl").string(), (temp_.path() / "trees").string(),
                                  "--versions", "2", "--big-mib", std::to_string(BigMib())};
    Child::Options options;
    options.stdoutFile = temp_.path() / "trees.out";
    options.stderrFile = temp_.path() / "trees.err";
    auto child = Child::Start(argv, options);
    ASSERT_TRUE(child && child->Wait(300s) == 0) << ReadFile(options.stderrFile);
    const RunResult keygen = Run({"keygen", key().string()});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    publicKey_ = keygen.out.substr(0, keygen.out.find('\n'));
    fs::create_directories(signedTree());
    const RunResult release = Run({"release", "--old", tree(1).string(), "--new", tree(2).string(), "--server",
                                   signedTree().string(), "--sign", key().string()});
    ASSERT_EQ(release.exitCode, 0) << release.err;
  }
  virtual int BigMib() const { return 0; }
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  fs::path tree(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path key() const { return temp_.path() / "publisher.key"; }
  fs::path signedTree() const { return temp_.path() / "signed"; }

  // A copy of the signed tree, changed by `tamper`, served by a new nginx.
  std::unique_ptr<Nginx> Serve(const std::string& name, const std::function<void(const fs::path&)>& tamper,
                               const Nginx::Options& options = {}) {
    const fs::path root = temp_.path() / ("served-" + name);
    fs::remove_all(root);
    fs::copy(signedTree(), root, fs::copy_options::recursive);
    if (tamper) tamper(root);
    auto nginx = std::make_unique<Nginx>(root, temp_.path() / ("nginx-" + name), options);
    EXPECT_TRUE(nginx->running());
    return nginx;
  }
  // A player's game at 1,0,0,1 updated against the server; the key is given when not empty.
  RunResult Update(const fs::path& game, const Nginx& nginx, const std::string& publicKey) {
    if (!fs::exists(game)) fs::copy(tree(1), game, fs::copy_options::recursive);
    std::vector<std::string> args{"update", "--dir", game.string(), nginx.Host()};
    if (!publicKey.empty()) args.insert(args.end(), {"--publisher-key", publicKey});
    return Run(args);
  }

  testsupport::TempDir temp_;
  std::string publicKey_;
};

TEST_F(SignedReleaseE2E, AnUpdateWithTheKeyInstallsTheSignedReleaseByteForByte) {
  auto nginx = Serve("good", nullptr);
  const fs::path game = temp_.path() / "player";
  const RunResult run = Update(game, *nginx, publicKey_);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  auto want = GameFiles(tree(2));
  auto have = GameFiles(game);
  EXPECT_EQ(have.erase("Datas.sac") + have.erase("Datas.sai"), 2u);
  want.erase("Datas.sac");
  want.erase("Datas.sai");
  EXPECT_TRUE(have == want);
  EXPECT_EQ(Run({"verify-release", "--publisher-key", publicKey_, signedTree().string()}).exitCode, 0);
}

void FlipByte(const fs::path& file) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(100);
  const char c = static_cast<char>(stream.get() ^ 0x01);
  stream.seekp(100);
  stream.put(c);
}

void AddPatchInfoItem(const fs::path& root) {
  engine::PatchInfoFile info;
  ASSERT_EQ(info.Load(root / "patchinfo.pfo"), engine::PatchInfoFile::LoadResult::kComplete);
  auto item = std::make_unique<engine::PatchItem>();
  item->name = "evil.txt";
  item->size = 5;
  info.records.front()->items.push_back(std::move(item));
  std::ofstream(root / "evil.txt", std::ios::binary) << "evil\n";
  std::ofstream(root / "patchinfo.pfo", std::ios::binary | std::ios::trunc) << info.Serialize();
}

TEST_F(SignedReleaseE2E, ATamperedReleaseIsRefusedWithTheKeyAndInstalledWithout) {
  const fs::path otherKey = temp_.path() / "other.key";
  ASSERT_EQ(Run({"keygen", otherKey.string()}).exitCode, 0);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> tamper;
    const char* reason;  // part of the error line
    bool replayed = false;
  } cases[] = {
      {"patch-file-byte", [](const fs::path& root) { FlipByte(root / "bin" / "new.dll"); }, "不符"},
      {"patchinfo-extra-item", AddPatchInfoItem, "不符"},
      {"other-key", [&](const fs::path& root) { ASSERT_EQ(Run({"sign", "--key", otherKey.string(), root.string()}).exitCode, 0); },
       "签名"},
      {"no-manifest", [](const fs::path& root) { fs::remove(root / "release.sig"); }, "签名"},
      {"replayed", nullptr, "旧", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nginx = Serve(c.name, c.tamper);
    const fs::path game = temp_.path() / (std::string("player-") + c.name);
    fs::copy(tree(1), game, fs::copy_options::recursive);
    // An install that accepted a manifest signed later than this one: the served one is a replay.
    if (c.replayed) std::ofstream(game / "release.time") << "9999999999";
    const auto before = GameFiles(game);
    const RunResult refused = Update(game, *nginx, publicKey_);
    EXPECT_EQ(refused.exitCode, kExitFailed) << refused.out;
    EXPECT_TRUE(Contains(refused.err, c.reason)) << refused.err;
    EXPECT_TRUE(GameFiles(game) == before) << "the game changed";
    for (const std::string& name : FilesBelow(game)) EXPECT_FALSE(name.ends_with(".p")) << name << " left behind";

    const RunResult unchecked = Update(temp_.path() / (std::string("unchecked-") + c.name), *nginx, "");
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
  }
}

TEST_F(SignedReleaseE2E, AReplacedPatcherIsNeverHandedOver) {
  // The tree publishes a newer patcher, signed; then the patcher is replaced.
  std::ofstream(signedTree() / "patchver.ini", std::ios::trunc)
      << "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=9,0,0,0\r\n";
  // A launcher carries its version where sign reads it.
  const std::string patcher = std::string(50000, 'P') + "autopatch-launcher-version:9,0,0,0" + std::string(8, '\0');
  std::ofstream(signedTree() / "vovUdede.exe", std::ios::binary) << patcher;
  const RunResult sign = Run({"sign", "--key", key().string(), signedTree().string()});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;
  {
    auto nginx = Serve("patcher-signed", nullptr);
    const fs::path game = temp_.path() / "player-signed";
    EXPECT_EQ(Update(game, *nginx, publicKey_).exitCode, 11);  // handed over
    EXPECT_EQ(ReadFile(game / "vovUdede.exe.p"), patcher);
  }
  auto nginx = Serve("patcher-replaced", [](const fs::path& root) {
    std::ofstream(root / "vovUdede.exe", std::ios::binary | std::ios::trunc) << std::string(50000, 'X');
  });
  const fs::path game = temp_.path() / "player-replaced";
  const RunResult run = Update(game, *nginx, publicKey_);
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_FALSE(fs::exists(game / "vovUdede.exe.p"));
}

TEST_F(SignedReleaseE2E, PublisherToolsRefuseWhatTheyCannotStandBehind) {
  // keygen: the secret key is private and never overwritten.
  struct stat st {};
  ASSERT_EQ(stat(key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string secret = ReadFile(key());
  EXPECT_NE(Run({"keygen", key().string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(key()), secret);

  // sign: a listed file missing from the tree is an error and nothing is written.
  const std::string manifest = ReadFile(signedTree() / "release.sig");
  fs::rename(signedTree() / "bin" / "new.dll", temp_.path() / "new.dll");
  EXPECT_NE(Run({"sign", "--key", key().string(), signedTree().string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(signedTree() / "release.sig"), manifest);

  // verify-release: finds the missing file, a changed one, and a key that did not sign.
  const RunResult missing = Run({"--json", "verify-release", "--publisher-key", publicKey_, signedTree().string()});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(Contains(missing.out, "bin/new.dll")) << missing.out;
  fs::rename(temp_.path() / "new.dll", signedTree() / "bin" / "new.dll");
  FlipByte(signedTree() / "bin" / "game.bin");
  const RunResult changed = Run({"verify-release", "--publisher-key", publicKey_, signedTree().string()});
  EXPECT_NE(changed.exitCode, 0);
  EXPECT_TRUE(Contains(changed.out, "bin/game.bin")) << changed.out;
  const RunResult otherKey = Run({"keygen", (temp_.path() / "other.key").string()});
  const std::string other = otherKey.out.substr(0, otherKey.out.find('\n'));
  const RunResult wrongKey = Run({"verify-release", "--publisher-key", other, signedTree().string()});
  EXPECT_NE(wrongKey.exitCode, 0);
  EXPECT_TRUE(Contains(wrongKey.out, "not signed by this key")) << wrongKey.out;
}

// A game whose release carries a large plain file, downloaded slowly enough to be interrupted.
class SignedResumeE2E : public SignedReleaseE2E {
 protected:
  int BigMib() const override { return 24; }
};

bool WaitForSize(Child& child, const fs::path& file, std::uint64_t bytes) {
  for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    std::error_code error;
    if (fs::file_size(file, error) >= bytes && !error) return true;
    if (!child.Running()) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(SignedResumeE2E, AResumedDownloadIsCheckedAsAWholeAndFetchedAgainNextTime) {
  auto nginx = Serve("resume", nullptr, Nginx::Options{"8m"});
  const fs::path game = temp_.path() / "player";
  fs::copy(tree(1), game, fs::copy_options::recursive);
  const auto before = GameFiles(game);
  const fs::path partial = game / "bin" / "big.dat.p";
  Child::Options options;
  options.stdoutFile = temp_.path() / "first.out";
  options.stderrFile = temp_.path() / "first.err";
  auto first = Child::Start({testsupport::BuiltProgram("patchctl").string(), "update", "--dir", game.string(),
                             "--publisher-key", publicKey_, nginx->Host()},
                            options);
  ASSERT_TRUE(first);
  ASSERT_TRUE(WaitForSize(*first, partial, 8u << 20));
  first->Signal(SIGKILL);
  first->Wait(60s);
  FlipByte(partial);  // the part fetched before the interruption goes bad on disk

  const RunResult resumed = Update(game, *nginx, publicKey_);
  EXPECT_EQ(resumed.exitCode, kExitFailed) << resumed.out;
  EXPECT_TRUE(Contains(resumed.err, "不符")) << resumed.err;
  EXPECT_TRUE(GameFiles(game) == before) << "the game changed";
  ASSERT_GE(nginx->Requests("/bin/big.dat").size(), 2u);
  EXPECT_TRUE(nginx->Requests("/bin/big.dat")[1].range.starts_with("bytes="));  // it was resumed

  const RunResult again = Update(game, *nginx, publicKey_);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(game / "bin" / "big.dat"), ReadFile(tree(2) / "bin" / "big.dat"));
  EXPECT_EQ(nginx->Requests("/bin/big.dat").back().range, "-");  // fetched again from its start
}

}  // namespace
}  // namespace e2e
