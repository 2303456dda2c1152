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
#include <vector>
#include <ctime>

#include "e2e/e2e_support.h"
#include "engine/patch_info.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The exit code each refused update in these tests must return. This covers tampering, a wrong or
// missing signature, a replay, a channel mismatch and a damaged resumed download.
constexpr int kExitFailed = 13;

// Refusals are judged by a fragment of their error line, not by the whole message, so a plain
// substring test is enough.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Plain files of a game with their content, without what the launcher keeps for the install.
std::map<std::string, std::string> GameFiles(const fs::path& game) {
  // Keys are the names FilesBelow yields, so comparing two maps compares names and bytes together:
  // an added, removed or changed file makes them unequal.
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(game)) {
    // Only exact names are skipped. The replay case writes release.time into the game before
    // taking its snapshot, and skipping it keeps that write from counting as a change to the game.
    const bool installState = name == "patchver.txt" || name == "GameVersionManage.ini" ||
                              name == "release.time" || name == "release.trust";
    if (installState) continue;
    files[name] = ReadFile(game / platform::PathFromUtf8(name));
  }
  return files;
}

// SetUp builds versions 1 and 2, a publisher key pair and a signed release from version 1 to
// version 2. Most tests serve copies of signedTree, so their tampering never reaches it. The
// patcher, publisher-tool and withdrawn-release tests change or re-sign signedTree in place.
class SignedReleaseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The big file's size comes from the virtual BigMib, so the resume subclass gets a large file
    // without a fixture of its own.
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees", {"--versions", "2", "--big-mib", std::to_string(BigMib())}));
    // The secret key is written to key(). The returned public key text is what update and
    // verify-release take with --publisher-key.
    const std::optional<std::string> publicKey = MakePublisherKey(key(), temp_.path());
    ASSERT_TRUE(publicKey);
    publicKey_ = *publicKey;
    fs::create_directories(signedTree());
    // One release run both diffs tree 1 against tree 2 into signedTree and signs the result with
    // the secret key. The release.sig it writes is what later checks read.
    const RunResult release = Run({"release", "--old", platform::PathToUtf8(tree(1)), "--new", platform::PathToUtf8(tree(2)), "--server",
                                   platform::PathToUtf8(signedTree()), "--sign", platform::PathToUtf8(key())});
    ASSERT_EQ(release.exitCode, 0) << release.err;
  }
  // The base fixture passes 0; SignedResumeE2E overrides this to get a file large enough to
  // interrupt.
  virtual int BigMib() const { return 0; }
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  fs::path tree(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path key() const { return temp_.path() / "publisher.key"; }
  fs::path signedTree() const { return temp_.path() / "signed"; }

  // A copy of the signed tree, changed by `tamper`, served by a new nginx.
  std::unique_ptr<Nginx> Serve(const std::string& name, const std::function<void(const fs::path&)>& tamper,
                               const Nginx::Options& options = {}) {
    // Each name gets its own copy and its own nginx folder, so cases never share a served tree.
    // remove_all clears a copy left by an earlier call with the same name; without it, fs::copy
    // would fail on the existing files.
    const fs::path root = temp_.path() / ("served-" + name);
    fs::remove_all(root);
    fs::copy(signedTree(), root, fs::copy_options::recursive);
    // A null tamper serves the signed tree unchanged.
    if (tamper) tamper(root);
    auto nginx = std::make_unique<Nginx>(root, temp_.path() / ("nginx-" + name), options);
    // EXPECT rather than ASSERT, because this function returns a value. A failed start is
    // reported, but the caller still receives the object.
    EXPECT_TRUE(nginx->running());
    return nginx;
  }
  // A player's game at 1,0,0,1 updated against the server; the key is given when not empty.
  RunResult Update(const fs::path& game, const Nginx& nginx, const std::string& publicKey) {
    // Version 1 is copied only when the folder is absent. A second Update on the same folder
    // therefore continues from whatever the first one left, which the withdrawn-release and resume
    // tests rely on.
    if (!fs::exists(game)) fs::copy(tree(1), game, fs::copy_options::recursive);
    std::vector<std::string> args{"update", "--dir", platform::PathToUtf8(game), nginx.Host()};
    // With an empty key, update runs without any signature check.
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
  // Each erase returns 1 only when the key was present, so the sum is 2 only if the update
  // produced both pack files. They are then dropped from both sides, because only their presence
  // is checked, not their bytes.
  EXPECT_EQ(have.erase("Datas.sac") + have.erase("Datas.sai"), 2u);
  want.erase("Datas.sac");
  want.erase("Datas.sai");
  EXPECT_TRUE(have == want);
  // The untouched signed tree itself must pass verify-release with the same key. This shows the
  // served tree was a valid signed release.
  EXPECT_EQ(Run({"verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(signedTree())}).exitCode, 0);
}

// Flips the lowest bit of the byte at offset 100. Reading and writing share one stream, so the
// write position is set again before put.
void FlipByte(const fs::path& file) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(100);
  const char c = static_cast<char>(stream.get() ^ 0x01);
  stream.seekp(100);
  stream.put(c);
}

// The new item and its 5-byte file ("evil\n") agree with each other, so only the signature can
// reveal that the record list grew.
void AddPatchInfoItem(const fs::path& root) {
  engine::PatchInfoFile info;
  ASSERT_EQ(info.Load(root / "patchinfo.pfo"), engine::PatchInfoFile::LoadResult::kComplete);
  auto item = std::make_unique<engine::PatchItem>();
  item->name = "evil.txt";
  item->size = 5;
  // The item is appended to the first record in the file.
  info.records.front()->items.push_back(std::move(item));
  std::ofstream(root / "evil.txt", std::ios::binary) << "evil\n";
  // The serialized info replaces the signed patchinfo.pfo with truncation, so no old bytes remain
  // past its new end.
  std::ofstream(root / "patchinfo.pfo", std::ios::binary | std::ios::trunc) << info.Serialize();
}

TEST_F(SignedReleaseE2E, ATamperedReleaseIsRefusedWithTheKeyAndInstalledWithout) {
  // A second key pair. The other-key case re-signs the served copy with it, so the signature is
  // valid but not the publisher's.
  const fs::path otherKey = temp_.path() / "other.key";
  ASSERT_EQ(Run({"keygen", platform::PathToUtf8(otherKey)}).exitCode, 0);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> tamper;
    const char* reason;  // part of the error line
    // Only the replay case sets this. It has no tamper: its tree is intact, and the refusal comes
    // from the game's stored time.
    bool replayed = false;
  } cases[] = {
      {"patch-file-byte", [](const fs::path& root) { FlipByte(root / "bin" / "new.dll"); }, "不符"},
      {"patchinfo-extra-item", AddPatchInfoItem, "不符"},
      {"other-key", [&](const fs::path& root) { ASSERT_EQ(Run({"sign", "--key", platform::PathToUtf8(otherKey), platform::PathToUtf8(root)}).exitCode, 0); },
       "签名"},
      {"no-manifest", [](const fs::path& root) { fs::remove(root / "release.sig"); }, "签名"},
      {"replayed", nullptr, "旧", true},
  };
  // Each case follows the same path. A tampered copy is served, a version-1 game updated with the
  // key must fail and stay as it was, and then a fresh game updated without the key must succeed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nginx = Serve(c.name, c.tamper);
    const fs::path game = temp_.path() / (std::string("player-") + c.name);
    fs::copy(tree(1), game, fs::copy_options::recursive);
    // An install that accepted a manifest signed later than this one (by a launcher that kept one
    // bare time): the served one is a replay.
    if (c.replayed) std::ofstream(game / "release.time") << std::time(nullptr) + 3600;
    const auto before = GameFiles(game);
    const RunResult refused = Update(game, *nginx, publicKey_);
    EXPECT_EQ(refused.exitCode, kExitFailed) << refused.out;
    EXPECT_TRUE(Contains(refused.err, c.reason)) << refused.err;
    EXPECT_FALSE(Contains(refused.err, "磁盘已满")) << "a refusal blames the disk";
    EXPECT_TRUE(GameFiles(game) == before) << "the game changed";
    // A refusal must leave no partial download with the .p suffix anywhere in the game.
    for (const std::string& name : FilesBelow(game)) EXPECT_FALSE(name.ends_with(".p")) << name << " left behind";

    // Update creates this folder from version 1. Every case installs here without a key, which
    // shows the refusals above come from the key checks alone.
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
  // The patcher is added after the release. Re-signing signedTree in place then makes the manifest
  // cover it along with the patchver.ini written above.
  std::ofstream(signedTree() / "vovUdede.exe", std::ios::binary) << patcher;
  const RunResult sign = Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(signedTree())});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;
  {
    // An unchanged copy hands over with exit 11 and leaves the signed patcher, byte for byte, as
    // vovUdede.exe.p.
    auto nginx = Serve("patcher-signed", nullptr);
    const fs::path game = temp_.path() / "player-signed";
    EXPECT_EQ(Update(game, *nginx, publicKey_).exitCode, 11);  // handed over
    EXPECT_EQ(ReadFile(game / "vovUdede.exe.p"), patcher);
  }
  // The served copy's patcher no longer matches the signed manifest. The update must fail without
  // leaving even the .p file, so nothing is ever handed the replaced program.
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
  // The key was written by MakePublisherKey in SetUp. 0600 means only the owner may read or write
  // it.
  ASSERT_EQ(stat(key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string secret = ReadFile(key());
  // A second keygen onto the same path must fail and leave the secret bytes unchanged.
  EXPECT_NE(Run({"keygen", platform::PathToUtf8(key())}).exitCode, 0);
  EXPECT_EQ(ReadFile(key()), secret);

  // sign: a listed file missing from the tree is an error and nothing is written.
  const std::string manifest = ReadFile(signedTree() / "release.sig");
  // The file is moved out rather than deleted, so it can be put back for the checks that follow.
  fs::rename(signedTree() / "bin" / "new.dll", temp_.path() / "new.dll");
  EXPECT_NE(Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(signedTree())}).exitCode, 0);
  // release.sig matching byte for byte shows that the failed sign wrote nothing.
  EXPECT_EQ(ReadFile(signedTree() / "release.sig"), manifest);

  // verify-release: finds the missing file, a changed one, and a key that did not sign.
  const RunResult missing = Run({"--json", "verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(signedTree())});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(Contains(missing.out, "bin/new.dll")) << missing.out;
  fs::rename(temp_.path() / "new.dll", signedTree() / "bin" / "new.dll");
  // With new.dll back in place, one changed byte in game.bin must be the finding that is reported.
  FlipByte(signedTree() / "bin" / "game.bin");
  const RunResult changed = Run({"verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(signedTree())});
  EXPECT_NE(changed.exitCode, 0);
  EXPECT_TRUE(Contains(changed.out, "bin/game.bin")) << changed.out;
  const RunResult otherKey = Run({"keygen", platform::PathToUtf8(temp_.path() / "other.key")});
  // The public key is taken from the first output line. If there is no newline, find returns npos
  // and the whole output is used.
  const std::string other = otherKey.out.substr(0, otherKey.out.find('\n'));
  const RunResult wrongKey = Run({"verify-release", "--publisher-key", other, platform::PathToUtf8(signedTree())});
  EXPECT_NE(wrongKey.exitCode, 0);
  EXPECT_TRUE(Contains(wrongKey.out, "not signed by this key")) << wrongKey.out;
}

// The signing time written in a tree's release.sig.
std::int64_t SignedAt(const fs::path& root) {
  const std::string manifest = ReadFile(root / "release.sig");
  const std::size_t at = manifest.find("signed-at ");
  // Reads the number after "signed-at " (10 characters). stoll stops at the first non-digit. A
  // manifest without the marker gives 0.
  return at == std::string::npos ? 0 : std::stoll(manifest.substr(at + 10));
}

// Returns once the clock has passed the second `after` (signing times are whole seconds).
bool WaitPastSecond(std::int64_t after) {
  // Polls every 10 ms for at most 10 seconds of steady time. Signing times are whole seconds, so a
  // new signature must wait for this to be strictly later than the one it follows.
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (std::time(nullptr) > after) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(SignedReleaseE2E, AKeyOrChannelThatIsNotOneIsAUsageError) {
  auto nginx = Serve("usage", nullptr);
  const std::string secret = ReadFile(key());
  const struct {
    const char* what;
    std::vector<std::string> options;
  } cases[] = {
      {"an empty key", {"--publisher-key", ""}},
      {"a trailing space", {"--publisher-key", publicKey_ + " "}},
      {"the closing = cut off", {"--publisher-key", publicKey_.substr(0, publicKey_.size() - 1)}},
      {"the secret key", {"--publisher-key", secret.substr(0, secret.find('\n'))}},
      {"a channel with a capital", {"--publisher-key", publicKey_, "--channel", "Beta"}},
      {"an empty channel", {"--publisher-key", publicKey_, "--channel", ""}},
  };
  // Every case starts from a fresh version-1 game in the same folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = temp_.path() / "player";
    fs::remove_all(game);
    fs::copy(tree(1), game, fs::copy_options::recursive);
    const auto before = GameFiles(game);
    std::vector<std::string> args{"update", "--dir", platform::PathToUtf8(game), nginx->Host()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Run(args);
    // Each malformed key or channel must end with exit 2 and leave the game unchanged.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_TRUE(GameFiles(game) == before);
  }
  // Across all six runs, the server must never have been asked for release.sig. This shows the
  // options are rejected before anything is fetched.
  EXPECT_TRUE(nginx->Requests("/release.sig").empty()) << "a usage error fetched something";
  // sign rejects a channel with a capital with the same exit code.
  EXPECT_EQ(Run({"sign", "--key", platform::PathToUtf8(key()), "--channel", "Beta", platform::PathToUtf8(signedTree())}).exitCode, 2);
}

TEST_F(SignedReleaseE2E, AReleaseIsInstalledOnlyByLaunchersOfItsChannel) {
  // signFor re-signs the served copy for a channel. releaseFor replaces the copy with a fresh
  // release for that channel. Both capture the channel by value, because the parameter is gone by
  // the time Serve calls them.
  const auto signFor = [&](const std::string& channel) {
    return [this, channel](const fs::path& root) {
      ASSERT_EQ(Run({"sign", "--key", platform::PathToUtf8(key()), "--channel", channel, platform::PathToUtf8(root)}).exitCode, 0);
    };
  };
  const auto releaseFor = [&](const std::string& channel) {
    return [this, channel](const fs::path& root) {
      // The copy Serve made is wiped, so the new release is written into an empty folder.
      fs::remove_all(root);
      fs::create_directories(root);
      ASSERT_EQ(Run({"release", "--old", platform::PathToUtf8(tree(1)), "--new", platform::PathToUtf8(tree(2)), "--server", platform::PathToUtf8(root),
                     "--sign", platform::PathToUtf8(key()), "--channel", channel})
                    .exitCode,
                0);
    };
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> sign;  // none: as released in SetUp (live)
    std::vector<std::string> follows;           // patchctl update's channel option
    bool installed;
  } cases[] = {
      {"live-tree-live-player", nullptr, {}, true},
      {"live-tree-beta-player", nullptr, {"--channel", "beta"}, false},
      {"beta-signed-live-player", signFor("beta"), {}, false},
      {"beta-signed-beta-player", signFor("beta"), {"--channel", "beta"}, true},
      {"beta-released-live-player", releaseFor("beta"), {"--channel", "live"}, false},
      {"beta-released-beta-player", releaseFor("beta"), {"--channel", "beta"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nginx = Serve(c.name, c.sign);
    const fs::path game = temp_.path() / (std::string("player-") + c.name);
    fs::copy(tree(1), game, fs::copy_options::recursive);
    const auto before = GameFiles(game);
    std::vector<std::string> args{"update", "--dir", platform::PathToUtf8(game), nginx->Host(), "--publisher-key", publicKey_};
    args.insert(args.end(), c.follows.begin(), c.follows.end());
    const RunResult run = Run(args);
    // An install counts only if new.dll now holds version 2's bytes.
    if (c.installed) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ReadFile(game / "bin" / "new.dll"), ReadFile(tree(2) / "bin" / "new.dll"));
    } else {
      EXPECT_EQ(run.exitCode, kExitFailed) << run.out;
      EXPECT_TRUE(Contains(run.err, "渠道")) << run.err;
      EXPECT_TRUE(GameFiles(game) == before) << "the game changed";
    }
  }
  // A live manifest carries no channel line: launchers that predate channels read it as before.
  EXPECT_FALSE(Contains(ReadFile(signedTree() / "release.sig"), "\nchannel "));
  // verify-release checks the channel too: a beta tree is not ready for live launchers.
  const fs::path beta = temp_.path() / "served-beta-signed-live-player";
  // Reuses the copy served for beta-signed-live-player, which was signed for beta. Without
  // --channel it is checked as live, so it must fail and name its channel.
  const RunResult asLive = Run({"verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(beta)});
  EXPECT_NE(asLive.exitCode, 0);
  EXPECT_TRUE(Contains(asLive.out, "channel beta")) << asLive.out;
  EXPECT_EQ(Run({"verify-release", "--publisher-key", publicKey_, "--channel", "beta", platform::PathToUtf8(beta)}).exitCode, 0);
}

// The publisher withdrew a release by putting the previous tree back.
TEST_F(SignedReleaseE2E, PlayersWhoMetAWithdrawnReleaseUpdateOnceThePreviousTreeIsBack) {
  // previous keeps the tree exactly as signed in SetUp.
  const fs::path previous = temp_.path() / "previous";
  fs::copy(signedTree(), previous, fs::copy_options::recursive);
  // Waiting makes the re-sign below carry a strictly later signed-at than previous.
  ASSERT_TRUE(WaitPastSecond(SignedAt(previous)));
  // Re-signing in place gives the same content a newer signature. This is the withdrawn release.
  ASSERT_EQ(Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(signedTree())}).exitCode, 0);  // the withdrawn one
  // The time a player who installed the withdrawn release has accepted.
  const std::int64_t withdrawnAt = SignedAt(signedTree());
  const struct {
    const char* name;
    bool withdrawnBroken;  // a file of it differs from what was signed: nobody installed it
    bool resigned;         // the tree put back was signed again
    int exitCode;          // of the update from the tree put back
  } cases[] = {
      {"met-broken", true, false, 0},
      {"installed-resigned", false, true, 0},
      {"installed-not-resigned", false, false, kExitFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = temp_.path() / (std::string("player-") + c.name);
    {
      auto withdrawn = Serve(std::string("withdrawn-") + c.name, [&](const fs::path& root) {
        if (c.withdrawnBroken) FlipByte(root / "bin" / "new.dll");
      });
      // A broken withdrawn release is refused, so nothing newer is accepted. Otherwise the game
      // installs it and keeps its time.
      EXPECT_EQ(Update(game, *withdrawn, publicKey_).exitCode, c.withdrawnBroken ? kExitFailed : 0);
    }
    const fs::path back = temp_.path() / (std::string("back-") + c.name);
    fs::copy(previous, back, fs::copy_options::recursive);
    if (c.resigned) {
      // Re-signing only after withdrawnAt makes the tree put back newer than what the player
      // accepted. Without this, the installed-not-resigned case shows it is refused as old.
      ASSERT_TRUE(WaitPastSecond(withdrawnAt));
      ASSERT_EQ(Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(back)}).exitCode, 0);
    }
    // Built directly rather than through Serve, because Serve would copy signedTree over the
    // prepared back folder.
    Nginx nginx(back, temp_.path() / (std::string("nginx-back-") + c.name), {});
    ASSERT_TRUE(nginx.running());
    const RunResult run = Update(game, nginx, publicKey_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadFile(game / "bin" / "new.dll"), ReadFile(tree(2) / "bin" / "new.dll"));
    } else {
      // Must contain the same replay fragment as the replay case in the tampering test.
      EXPECT_TRUE(Contains(run.err, "旧")) << run.err;
    }
  }
}

// A game whose release carries a large plain file, downloaded slowly enough to be interrupted.
class SignedResumeE2E : public SignedReleaseE2E {
 protected:
  // 24 MiB for the big file, three times the 8 MiB the first run waits for before it is killed.
  int BigMib() const override { return 24; }
};

bool WaitForSize(Child& child, const fs::path& file, std::uint64_t bytes) {
  for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    std::error_code error;
    // The error check is needed because file_size with an error_code returns the largest uintmax_t
    // on failure, which would pass the size test while the file is still absent.
    if (fs::file_size(file, error) >= bytes && !error) return true;
    // Returns early if the child ends before the file reaches the size.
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
  // Started as a child rather than through Run, so it can be killed mid-download. Its output goes
  // to files.
  auto first = Child::Start({platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "update", "--dir", platform::PathToUtf8(game),
                             "--publisher-key", publicKey_, nginx->Host()},
                            options);
  ASSERT_TRUE(first);
  // 8u << 20 is 8 MiB of the partial file.
  ASSERT_TRUE(WaitForSize(*first, partial, 8u << 20));
  // SIGKILL gives the process no chance to clean up, so the partial file stays for the next run to
  // resume.
  first->Signal(SIGKILL);
  first->Wait(60s);
  // Offset 100 lies well inside the 8 MiB already on disk.
  FlipByte(partial);  // the part fetched before the interruption goes bad on disk

  // The resumed run fetches only the rest, then checks the whole file, finds it does not match and
  // leaves the game unchanged.
  const RunResult resumed = Update(game, *nginx, publicKey_);
  EXPECT_EQ(resumed.exitCode, kExitFailed) << resumed.out;
  EXPECT_TRUE(Contains(resumed.err, "不符")) << resumed.err;
  EXPECT_TRUE(GameFiles(game) == before) << "the game changed";
  // The second recorded request for big.dat is the resumed one, and it carries a byte range.
  ASSERT_GE(nginx->Requests("/bin/big.dat").size(), 2u);
  EXPECT_TRUE(nginx->Requests("/bin/big.dat")[1].range.starts_with("bytes="));  // it was resumed

  // The third run succeeds, so the bad partial file was not kept for another resume.
  const RunResult again = Update(game, *nginx, publicKey_);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(game / "bin" / "big.dat"), ReadFile(tree(2) / "bin" / "big.dat"));
  // A range logged as "-" means no Range header, so the last fetch started at byte 0.
  EXPECT_EQ(nginx->Requests("/bin/big.dat").back().range, "-");  // fetched again from its start
}

}  // namespace
}  // namespace e2e
