// patchctl release, sign and verify-release against hostile or careless publisher trees: links,
// special files, names that collide or leave the tree, a launcher that is missing or carries
// another version, a clock gone backwards, and kills at random moments of a signed release. Each
// refusal names the problem and leaves every tree byte for byte as it was.
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/pack_entries.h"
#include "engine/patch_info.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "signing/freshness_record.h"
#include "signing/release_manifest.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plain substring test used on error and output text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Truncates any existing file, so it can replace patchinfo.pfo, release.sig or patchver.ini in
// place; parent folders are created first.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// SetUp leaves every test with game trees, a publisher key pair and a server tree holding a signed
// release of tree 1 to tree 2.
class ReleaseSafetyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees"));
    // Writes the secret key to key() and returns the public key text, which verify-release and
    // update later need as --publisher-key.
    const std::optional<std::string> publicKey = MakePublisherKey(key(), temp_.path());
    ASSERT_TRUE(publicKey);
    publicKey_ = *publicKey;
    fs::create_directories(server());
    const RunResult release = Release(tree(1), tree(2), server());
    ASSERT_EQ(release.exitCode, 0) << release.err;
    // Something outside every tree that a hostile tree points at.
    WriteBytes(victim() / "keep.txt", "must survive");
  }
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  // Every release here is signed with the fixture's key, so the signed checks and the staging lock
  // are always in play.
  RunResult Release(const fs::path& from, const fs::path& to, const fs::path& server) {
    return Run({"release", "--old", platform::PathToUtf8(from), "--new", platform::PathToUtf8(to), "--server", platform::PathToUtf8(server), "--sign",
                platform::PathToUtf8(key())});
  }
  RunResult Verify(const fs::path& root) { return Run({"verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(root)}); }
  fs::path tree(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path key() const { return temp_.path() / "publisher.key"; }
  fs::path server() const { return temp_.path() / "server"; }
  fs::path victim() const { return temp_.path() / "victim"; }
  // A copy of the newest game tree to make hostile.
  fs::path NextTree() {
    const fs::path next = temp_.path() / "next";
    fs::remove_all(next);
    fs::copy(tree(3), next, fs::copy_options::recursive);
    return next;
  }

  testsupport::TempDir temp_;
  std::string publicKey_;
};

// Hostile entries in the trees release reads or writes: each refused with an error naming it,
// before anything is written, and every tree and what the links point at left as they were.
TEST_F(ReleaseSafetyE2E, LinksAndSpecialFilesAreRefusedBeforeAnythingIsWritten) {
  // make receives the fresh new-game copy, a fresh copy of the server tree and the victim folder,
  // and damages one of them or the old game.
  const struct {
    const char* name;
    std::function<void(const fs::path& next, const fs::path& server, const fs::path& victim)> make;
    const char* refusal;  // part of the error line
  } cases[] = {
      {"staging folder is a link",
       [](const fs::path&, const fs::path& server, const fs::path& victim) {
         // A staging folder pointing at the victim would send the release's writes into it.
         fs::create_directory_symlink(victim, server / ".release-staging");
       },
       ".release-staging: a symbolic link"},
      {"file link in the new game",
       [&](const fs::path& next, const fs::path&, const fs::path&) {
         // A link to the secret key would otherwise be published along with the game.
         fs::create_symlink(key(), next / "bin" / "secret.key");
       },
       "bin/secret.key: a symbolic link"},
      {"folder link in the new game",
       [](const fs::path& next, const fs::path&, const fs::path& victim) {
         fs::create_directory_symlink(victim, next / "extra");
       },
       "extra: a symbolic link"},
      {"link in the old game",
       [](const fs::path&, const fs::path&, const fs::path& victim) {
         // victim's parent is the temporary root, so this edits the real old tree (game2); the
         // loop removes it again after each case.
         fs::create_symlink(victim / "keep.txt", victim.parent_path() / "trees" / "game2" / "notes.txt");
       },
       "notes.txt: a symbolic link"},
      {"FIFO in the new game",
       [](const fs::path& next, const fs::path&, const fs::path&) {
         // Opening a FIFO for reading waits for a writer, so the release must refuse it by its
         // type before reading.
         ASSERT_EQ(::mkfifo((next / "bin" / "pipe").c_str(), 0600), 0);
       },
       "bin/pipe: a FIFO"},
      {"FIFO as the new game's pack",
       [](const fs::path& next, const fs::path&, const fs::path&) {
         // The pack file is swapped for a FIFO, so the check has to cover the pack as well as
         // plain files.
         fs::remove(next / "Datas.sac");
         ASSERT_EQ(::mkfifo((next / "Datas.sac").c_str(), 0600), 0);
       },
       "Datas.sac: a FIFO"},
      {"names that differ only in case",
       [](const fs::path& next, const fs::path&, const fs::path&) {
         // The expected refusal needs this name to clash, apart from case, with a file already in
         // the tree.
         WriteBytes(next / "bin" / "Game.BIN", "another file");
       },
       "only in case"},
      {"server folder is a link",
       [](const fs::path&, const fs::path& server, const fs::path& victim) {
         // The real bin folder moves into victim and a link takes its place, so writes through
         // served/bin would reach victim; the loop removes victim/bin again.
         fs::rename(server / "bin", victim / "bin");
         fs::create_directory_symlink(victim / "bin", server / "bin");
       },
       "served/bin is a symbolic link"},
  };
  // The server copy is rebuilt each case so earlier damage cannot carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path next = NextTree();
    const fs::path served = temp_.path() / "served";
    fs::remove_all(served);
    fs::copy(server(), served, fs::copy_options::recursive);
    c.make(next, served, victim());
    // Listings are taken after make, so they include the hostile entry itself.
    const auto servedBefore = testsupport::TreeListing(served);
    const auto victimBefore = testsupport::TreeListing(victim());
    const auto nextBefore = testsupport::TreeListing(next);
    const RunResult run = Release(tree(2), next, served);
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Contains(run.err, c.refusal)) << run.err;
    EXPECT_TRUE(testsupport::TreeListing(served) == servedBefore) << "the server tree changed";
    EXPECT_TRUE(testsupport::TreeListing(victim()) == victimBefore) << "what a link points at changed";
    EXPECT_TRUE(testsupport::TreeListing(next) == nextBefore) << "the new game changed";
    // Undo what the case did outside the copies.
    fs::remove(tree(2) / "notes.txt");
    if (fs::exists(victim() / "bin")) fs::remove_all(victim() / "bin");
  }
}

// patchinfo.pfo with one more item in its first (or last) record.
std::function<void(const fs::path&)> WithItem(const std::string& name, std::uint32_t size, bool lastRecord = false) {
  return [=](const fs::path& root) {
    engine::PatchInfoFile info;
    ASSERT_EQ(info.Load(root / "patchinfo.pfo"), engine::PatchInfoFile::LoadResult::kComplete);
    auto item = std::make_unique<engine::PatchItem>();
    // Names are kept as UTF-8 in the test but stored in GBK, the file's encoding.
    item->name = platform::Utf8ToAnsi(name);  // stored in GBK
    item->size = size;
    (lastRecord ? info.records.back() : info.records.front())->items.push_back(std::move(item));
    WriteBytes(root / "patchinfo.pfo", info.Serialize());
  };
}

// Applies both changes to the same root in order; each reloads patchinfo.pfo, so the second sees
// the first's item.
std::function<void(const fs::path&)> Both(std::function<void(const fs::path&)> first,
                                          std::function<void(const fs::path&)> second) {
  return [=](const fs::path& root) {
    first(root);
    second(root);
  };
}

// patchver.ini names vovUdede.exe and offers version; with carried non-empty, a fake launcher is
// written whose bytes hold "autopatch-launcher-version:" followed by carried and 20 zero bytes;
// with carried empty, no launcher file is written.
std::function<void(const fs::path&)> OfferingLauncher(const std::string& version, const std::string& carried) {
  return [=](const fs::path& root) {
    WriteBytes(root / "patchver.ini",
               "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=" + version + "\r\n");
    if (!carried.empty()) {
      WriteBytes(root / "vovUdede.exe", std::string("\x7f" "ELF", 4) + std::string(1000, 'x') +
                                            "autopatch-launcher-version:" + carried + std::string(20, '\0'));
    }
  };
}

// What every launcher would refuse or fail on: sign refuses it, verify-release names it, and a
// signed release over such a tree fails after staging with the served tree byte for byte as it was.
TEST_F(ReleaseSafetyE2E, TreesLaunchersWouldRefuseAreNeitherSignedNorReleased) {
  // Each case damages the listing or the launcher offer, and the same refusal text has to come
  // from sign, verify-release and release.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* refusal;
  } cases[] = {
      {"duplicate item", WithItem("readme.txt.z", 10), "readme.txt.z: is listed twice"},
      {"item differing in case", WithItem("README.txt.z", 10), "README.txt.z: Windows takes \"README.txt.z\" for \"readme.txt.z\""},
      {"name leaving the tree", WithItem("../outside.txt", 10), "../outside.txt: \"..\" is no file or folder name"},
      {"control character", WithItem("bin/a\x01" "b.txt", 10), "holds the control character U+0001"},
      {"device name", WithItem("bin/nul.txt", 10), "bin/nul.txt: \"nul.txt\" is the device NUL on Windows"},
      {"trailing dot of the installed file", WithItem("bin/trail..z", 10), "bin/trail..z: installed as \"bin/trail.\""},
      {"trailing dot", WithItem("bin/trail.", 10), "bin/trail.: \"trail.\" ends in a dot"},
      {"names Windows takes for one", Both(WithItem("bin/Ω.dat", 10), WithItem("bin/ω.dat", 10)),
       "bin/ω.dat: Windows takes \"bin/ω.dat\" for \"bin/Ω.dat\""},
      {"listed file missing", WithItem("bin/missing.dat", 10), "bin/missing.dat: listed, but missing"},
      {"offered launcher missing", OfferingLauncher("8,12,22,16", ""), "which the tree does not hold"},
      {"launcher of another version", OfferingLauncher("8,12,22,16", "8,12,22,15"), "but the file carries 8,12,22,15"},
      {"launcher without a version", OfferingLauncher("8,12,22,16", "x"), "no launcher version recorded inside"},
  };
  // "../outside.txt" taken from served reaches this file, so that case is refused for its name and
  // not for a missing file.
  WriteBytes(temp_.path() / "outside.txt", "not the publisher's to sign");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path served = temp_.path() / "served";
    fs::remove_all(served);
    fs::copy(server(), served, fs::copy_options::recursive);
    // Damage goes into a fresh copy of the signed server tree.
    c.make(served);
    const auto before = testsupport::TreeListing(served);

    const RunResult sign = Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(served)});
    EXPECT_NE(sign.exitCode, 0);
    EXPECT_TRUE(Contains(sign.err, c.refusal)) << sign.err;
    const RunResult verify = Verify(served);
    EXPECT_NE(verify.exitCode, 0);
    // verify-release reports the problem on standard output; sign and release report it on
    // standard error.
    EXPECT_TRUE(Contains(verify.out, c.refusal)) << verify.out;
    // A release of tree 2 to tree 3 into the damaged copy must fail too and leave the listing
    // exactly as it was.
    const RunResult release = Release(tree(2), tree(3), served);
    EXPECT_NE(release.exitCode, 0);
    EXPECT_TRUE(Contains(release.err, c.refusal)) << release.err;
    EXPECT_TRUE(testsupport::TreeListing(served) == before) << "the server tree changed";
  }
}

TEST_F(ReleaseSafetyE2E, SignAcceptsBackslashNamesAndALauncherCarryingTheOfferedVersion) {
  // Adds a backslash name to the last record and a launcher that carries the offered version.
  WithItem("bin\\new.dll", 40000, true)(server());
  OfferingLauncher("8,12,22,16", "8,12,22,16")(server());
  const RunResult sign = Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(server())});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;
  const RunResult verify = Verify(server());
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  // release.sig lists each name after a space on its own line, with the backslash kept as given.
  EXPECT_TRUE(Contains(ReadFile(server() / "release.sig"), " bin\\new.dll\n"));
  EXPECT_TRUE(Contains(ReadFile(server() / "release.sig"), " vovUdede.exe\n"));
}

// The tree's release.sig signed a day ahead of this clock: verify-release warns, sign and a signed
// release refuse (after staging), and the tree still verifies byte for byte as it was.
TEST_F(ReleaseSafetyE2E, ASigningTimeLaterThanTheClockStopsSigningAndLeavesTheTreeVerifying) {
  // The current release.sig has to verify under the public key derived from the secret key; the
  // manifest it gives is then re-signed.
  const auto secret = signing::ParseSecretKey(ReadFile(key()));
  ASSERT_TRUE(secret);
  signing::Manifest manifest;
  ASSERT_EQ(signing::VerifyManifest(ReadFile(server() / "release.sig"), signing::PublicKeyOf(*secret), manifest),
            signing::RecordCheck::kValid);
  // Moves the signing time one day (86400 s) past the current clock.
  manifest.signedAt = static_cast<std::int64_t>(std::time(nullptr)) + 86400;
  const std::string signedManifest = signing::SignManifest(manifest, *secret);
  WriteBytes(server() / "release.sig", signedManifest);
  // A freshness record spanning 30 days from the new signing time, bound by digest to the
  // re-signed manifest, so release.fresh matches the new release.sig.
  const signing::Freshness freshness{manifest.signedAt, manifest.signedAt + 30 * 86400,
                                     signing::DigestOfBytes(signedManifest)};
  WriteBytes(server() / "release.fresh", signing::SignFreshness(freshness, *secret));
  const auto before = testsupport::TreeListing(server());

  // verify-release only warns and still succeeds, while sign and release both refuse.
  const RunResult verify = Verify(server());
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_TRUE(Contains(verify.err, "signing time in the future")) << verify.err;
  const RunResult sign = Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(server())});
  EXPECT_NE(sign.exitCode, 0);
  EXPECT_TRUE(Contains(sign.err, "later than this signing time")) << sign.err;
  const RunResult release = Release(tree(2), tree(3), server());
  EXPECT_NE(release.exitCode, 0);
  EXPECT_TRUE(Contains(release.err, "later than this signing time")) << release.err;
  EXPECT_TRUE(testsupport::TreeListing(server()) == before) << "the server tree changed";
  // The refusals left the tree as it was, so it still verifies.
  EXPECT_EQ(Verify(server()).exitCode, 0);
}

// The key file and the printed public key read back byte for byte by another program.
TEST_F(ReleaseSafetyE2E, KeygenWritesAndPrintsKeysAnotherProgramReadsBack) {
  const fs::path file = temp_.path() / "second.key";
  // The JSON output reports the public key under "publicKey".
  const RunResult json = Run({"--json", "keygen", platform::PathToUtf8(file)});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string printed = nlohmann::json::parse(json.out).at("publicKey");
  Child::Options options;
  options.stdoutFile = temp_.path() / "decoded.out";
  options.stderrFile = temp_.path() / "decoded.err";
  // The key file must be exactly one line of base64 giving 64 bytes whose last 32 equal the
  // printed 32-byte public key; python3 must be on the PATH.
  const std::string script =
      "import base64,sys\n"
      "text=open(sys.argv[1],'rb').read()\n"
      "assert text.endswith(b'\\n') and text.count(b'\\n')==1, text\n"
      "secret=base64.b64decode(text[:-1], validate=True)\n"
      "public=base64.b64decode(sys.argv[2], validate=True)\n"
      "assert len(secret)==64 and len(public)==32 and secret[32:]==public\n"
      "print('ok')\n";
  auto child = Child::Start({"python3", "-c", script, platform::PathToUtf8(file), printed}, options);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(60s), 0) << ReadFile(options.stderrFile);
  // The plain output is the same key on a line of its own.
  const RunResult plain = Run({"keygen", platform::PathToUtf8(temp_.path() / "third.key")});
  ASSERT_EQ(plain.exitCode, 0);
  // 32 bytes in base64 take 44 characters (11 groups of 4), plus the newline makes 45.
  EXPECT_EQ(plain.out.size(), 45u) << plain.out;
  EXPECT_EQ(plain.out.back(), '\n');
}

// A release stopped while it stages holds its tree: another release, sign or verify-release is
// refused and leaves its staging folder alone; the release then finishes.
TEST_F(ReleaseSafetyE2E, ARunningReleaseKeepsOtherRunsOffItsTree) {
  Child::Options options;
  options.stdoutFile = temp_.path() / "release.out";
  options.stderrFile = temp_.path() / "release.err";
  // Started directly with BuiltProgram so the test can stop and resume it.
  auto release = Child::Start({platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "release", "--old", platform::PathToUtf8(tree(2)),
                               "--new", platform::PathToUtf8(tree(3)), "--server", platform::PathToUtf8(server()), "--sign", platform::PathToUtf8(key())},
                              options);
  ASSERT_TRUE(release);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Polls until the staging folder appears, the release ends, or 60 s pass.
  while (!fs::exists(server() / ".release-staging") && release->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // If the process could not be stopped, or staging is already gone, it is resumed so it is not
  // left stopped, and the test is skipped.
  if (!release->Stop() || !fs::exists(server() / ".release-staging")) {
    release->Signal(SIGCONT);
    GTEST_SKIP() << "the release ended before it could be stopped";
  }
  const auto staged = testsupport::TreeListing(server() / ".release-staging");
  // verify-release, sign and a second release all meet the stopped release's staging folder and
  // have to refuse on standard error.
  for (const RunResult& other : {Verify(server()), Run({"sign", "--key", platform::PathToUtf8(key()), platform::PathToUtf8(server())}),
                                 Release(tree(2), tree(3), server())}) {
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(Contains(other.err, "is working on it")) << other.err;
  }
  // None of them may touch the staging folder of the stopped release.
  EXPECT_TRUE(testsupport::TreeListing(server() / ".release-staging") == staged);
  // Resumed, the release has to finish and leave a tree that verifies.
  release->Signal(SIGCONT);
  EXPECT_EQ(release->Wait(120s), 0) << ReadFile(options.stderrFile);
  EXPECT_EQ(Verify(server()).exitCode, 0);
}

// Plain files of a game and its pack entries, without what an install keeps.
std::map<std::string, std::string> GameContent(const fs::path& game) {
  std::map<std::string, std::string> content;
  for (const std::string& name : FilesBelow(game)) {
    if (name == "curpatchinfo.dat" || name == "GameVersionManage.ini" || name == "patchver.txt" ||
        name == "release.time" || name == "release.trust" || name == "Datas.sai" || name == "Datas.sac") {
      continue;
    }
    content[name] = ReadFile(game / platform::PathFromUtf8(name));
  }
  for (auto& [name, bytes] : PackEntries(game)) content["(pack) " + name] = std::move(bytes);
  return content;
}

// Kills at random moments of a signed release: half at any moment of the run, half just after
// its commit journal appears. After each, verify-release recovers the tree (finishing the commit,
// or removing a staging folder that never reached it), the tree verifies, and a player's update
// ends byte for byte on the old or the new version.
TEST_F(ReleaseSafetyE2E, AReleaseKilledAtAnyMomentIsRecoveredToAWholeSignedTree) {
  const fs::path served = temp_.path() / "served";
  // nginx serves the served path, whose contents are replaced in each round below.
  auto nginx = std::make_unique<Nginx>(served, temp_.path() / "nginx", Nginx::Options{});
  ASSERT_TRUE(nginx->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
  const auto oldGame = GameContent(tree(2));
  const auto newGame = GameContent(tree(3));
  fs::remove_all(served);
  fs::copy(server(), served, fs::copy_options::recursive);
  // One full release with no kill is timed to bound the random kill moments.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Release(tree(2), tree(3), served).exitCode, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  // The seed is traced so a failing round can be repeated.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const fs::path journal = served / ".release-staging" / "journal";
  std::map<std::string, int> outcomes;
  // Even rounds kill at a random moment from 0 to the timed run; odd rounds wait for the commit
  // journal, then kill within 0 to 2999 µs.
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(served);
    fs::copy(server(), served, fs::copy_options::recursive);
    Child::Options options;
    options.stdoutFile = temp_.path() / "release.out";
    options.stderrFile = temp_.path() / "release.err";
    auto release = Child::Start({platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), "release", "--old", platform::PathToUtf8(tree(2)),
                                 "--new", platform::PathToUtf8(tree(3)), "--server", platform::PathToUtf8(served), "--sign", platform::PathToUtf8(key())},
                                options);
    ASSERT_TRUE(release);
    if (round % 2 == 0) {
      // The +1 keeps the modulus non-zero when the timed run rounds to 0 µs.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));  // the moment to kill
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!fs::exists(journal) && release->Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    release->Signal(SIGKILL);
    release->Wait(60s);

    // The first verify-release has to recover the tree and remove the staging folder; a second run
    // then writes nothing to standard error.
    const RunResult verify = Verify(served);
    ASSERT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_FALSE(fs::exists(served / ".release-staging"));
    EXPECT_EQ(Verify(served).err, "") << "recovered once, then nothing more to do";
    const fs::path player = temp_.path() / "player";
    fs::remove_all(player);
    // A player at tree 1 updates with the publisher key and has to end on exactly the old or the
    // new content.
    fs::copy(tree(1), player, fs::copy_options::recursive);
    const RunResult update =
        Patchctl({"update", "--dir", platform::PathToUtf8(player), "--publisher-key", publicKey_, nginx->Host()}, temp_.path());
    ASSERT_EQ(update.exitCode, 0) << update.out << update.err;
    const auto have = GameContent(player);
    const bool isOld = have == oldGame, isNew = have == newGame;
    EXPECT_TRUE(isOld || isNew) << "the player's game is neither version";
    // Empty standard error means verify found nothing to recover; "finished" means it finished the
    // commit; any other text counts as cleaned.
    const std::string how = verify.err.empty() ? "untouched" : verify.err.find("finished") != std::string::npos ? "finished" : "cleaned";
    ++outcomes[std::string(isNew ? "new/" : "old/") + how];
  }
  // Prints how often each outcome occurred, for a reader of the test log.
  for (const auto& [outcome, count] : outcomes) std::cout << "kill loop: " << outcome << " " << count << "\n";
}

}  // namespace
}  // namespace e2e
