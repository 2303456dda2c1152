// Sessions with the publisher's key against the in-process server: a key that is no key, another
// channel's release, when the accepted signing time is recorded, files left by an earlier run
// checked when they are used, and what a finished update left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/patch_info.h"
#include "platform/path_text.h"
#include "session_fixture.h"
#include "signing/publisher_key.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;

constexpr char16_t kDiskMessage[] =
    u"更新补丁出错，可能是磁盘已满或者游戏程序尚在运行,请关闭所有游戏程序然后再运行此更新程序!";
constexpr char16_t kNotSignedMessage[] =
    u"下载的更新文件与发行商签名的内容不符，已删除，未安装任何文件。请重新运行此更新程序!";

class SignedSessionTest : public enginetest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(signing::GenerateKeyPair(public_, secret_));
    Publish("patchver.ini", PatchVersionIni("8,12,22,15", "AutoPatch.exe"));
  }
  // Serves a file and remembers its bytes for the manifest.
  ItemSpec Publish(const std::string& name, const std::string& bytes) {
    Serve(name, bytes);
    published_[name] = bytes;
    return {name, static_cast<std::uint32_t>(bytes.size())};
  }
  // Patch information updating 7 to 9 with these items; the game is at 7.
  void PublishUpdate(const std::vector<ItemSpec>& items) {
    Publish("patchinfo.pfo", PatchInfoBytes({{7, items}, {9, {}}}));
    SetInstalledVersion(7);
  }
  // Signs what is published so far (with the publisher's key unless another is given) and serves
  // it as release.sig.
  void SignRelease(std::int64_t signedAt, const std::string& channel = signing::kLiveChannel,
                   const signing::SecretKey* key = nullptr) {
    signing::Manifest manifest;
    manifest.signedAt = signedAt;
    manifest.version = 9;
    manifest.channel = channel;
    for (const auto& [name, bytes] : published_) {
      const testsupport::TempDir scratch;
      scratch.Write("f", bytes);
      const auto digest = signing::DigestFile(scratch.path() / "f");
      manifest.files.push_back({name, digest->size, digest->hash});
    }
    Serve("release.sig", signing::SignManifest(manifest, key ? *key : secret_));
  }
  std::unique_ptr<PatchSession> SignedSession(const std::string& channel = signing::kLiveChannel) {
    auto session = MakeSession();
    session->SetPublisherKey(signing::PublisherKey(public_));
    session->SetReleaseChannel(channel);
    return session;
  }
  std::string ZipBytes(const std::vector<enginetest::ZipEntryFixture>& entries) {
    const testsupport::TempDir scratch;
    EXPECT_TRUE(enginetest::WriteZip(scratch.path() / "z.zip", entries));
    return scratch.Read("z.zip");
  }

  signing::PublicKey public_{};
  signing::SecretKey secret_{};
  std::map<std::string, std::string> published_;
};

// A program whose key cannot be read checks nothing it could trust: it installs nothing at all.
TEST_F(SignedSessionTest, AKeyThatIsNoKeyRefusesEveryUpdate) {
  PublishUpdate({Publish("new.dat", "new")});
  SignRelease(1000);
  const std::string good = signing::KeyText(public_);
  for (const std::string& text : {good + " ", good.substr(0, good.size() - 1), std::string("not a key"),
                                  signing::KeyText(secret_)}) {
    SCOPED_TRACE(text);
    const signing::PublisherKey key = signing::PublisherKey::FromText(text);
    ASSERT_TRUE(key.IsMalformed());
    auto session = MakeSession();
    session->SetPublisherKey(key);
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(listener.Errors().back(), kErrorPublisherKeyInvalid);
    EXPECT_EQ(server.RequestCount("/release.sig"), 0);
    EXPECT_EQ(server.RequestCount("/new.dat"), 0);
    EXPECT_FALSE(Exists("new.dat"));
    EXPECT_EQ(InstalledVersion(), 7u);
  }
}

TEST_F(SignedSessionTest, OnlyTheChannelTheProgramFollowsIsInstalled) {
  const struct {
    const char* signedFor;
    const char* follows;
    bool installed;
  } cases[] = {
      {"live", "live", true},
      {"beta", "live", false},
      {"beta", "beta", true},
      {"live", "beta", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signedFor) + " release, " + c.follows + " program");
    std::filesystem::remove(dir() / "new.dat");
    std::filesystem::remove(dir() / "release.time");
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(1000, c.signedFor);
    auto session = SignedSession(c.follows);
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), c.installed ? SessionResult::kUpdated : SessionResult::kFailed);
    EXPECT_EQ(Exists("new.dat"), c.installed);
    EXPECT_EQ(InstalledVersion(), c.installed ? 9u : 7u);
    if (!c.installed) {
      EXPECT_EQ(listener.Errors().back(), kErrorReleaseOtherChannel);
    }
  }
}

// The accepted signing time is written only when the session took its release in full, so that a
// player who merely met a release that the publisher then withdrew is not held to its time.
TEST_F(SignedSessionTest, TheAcceptedTimeIsRecordedOnlyWhenTheReleaseIsInstalled) {
  const struct {
    const char* what;
    bool broken;         // a file differs from what was signed
    bool alreadyCurrent;  // the game is at 9 already
    SessionResult result;
  } cases[] = {
      {"installed", false, false, SessionResult::kUpdated},
      {"already current", false, true, SessionResult::kCurrent},
      {"broken release", true, false, SessionResult::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir() / "release.time");
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(2000);
    if (c.broken) Serve("new.dat", "NEW");
    if (c.alreadyCurrent) SetInstalledVersion(9);
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), c.result);
    EXPECT_EQ(Exists("release.time") ? Read("release.time") : "", c.result == SessionResult::kFailed ? "" : "2000");
  }
}

// The publisher withdrew a release signed at 3000 and went back to the one signed at 2000.
TEST_F(SignedSessionTest, APlayerWhoMetAWithdrawnReleaseUpdatesFromTheOneSwitchedBackTo) {
  PublishUpdate({Publish("new.dat", "new")});
  SignRelease(3000);
  Serve("new.dat", "broken");  // the withdrawn release's fault
  {
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kFailed);
  }
  Serve("new.dat", "new");
  SignRelease(2000);
  auto session = SignedSession();
  RunToEnd(*session);
  EXPECT_EQ(session->Result(), SessionResult::kUpdated);
  EXPECT_EQ(Read("new.dat"), "new");
  EXPECT_EQ(Read("release.time"), "2000");
}

// An archive an earlier run installed and marked finished in download.ifo but never unpacked is
// checked when it is used, whatever run fetched it; a refusal says what was wrong.
TEST_F(SignedSessionTest, AnArchiveLeftByAnEarlierRunIsCheckedWhenItIsUnpacked) {
  const std::string genuine = ZipBytes({{"content.txt", "signed content"}});
  const std::string forged = ZipBytes({{"content.txt", "forged content"}, {"evil.txt", "evil"}});
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "a forged archive" : "the signed archive");
    std::filesystem::remove(dir() / "content.txt");
    PublishUpdate({Publish("pack.zip", genuine)});
    SignRelease(1000);
    const std::string left = tampered ? forged : genuine;
    Write("pack.zip", left);
    WriteResumeFile(9, {{"pack.zip", static_cast<std::uint32_t>(left.size()), static_cast<std::uint32_t>(left.size()), 1}});
    auto session = SignedSession();
    RunToEnd(*session);

    EXPECT_EQ(server.RequestCount("/pack.zip"), 0);  // never fetched in this run
    EXPECT_EQ(session->Result(), tampered ? SessionResult::kFailed : SessionResult::kUpdated);
    EXPECT_EQ(Exists("content.txt") ? Read("content.txt") : "", tampered ? "" : "signed content");
    EXPECT_FALSE(Exists("evil.txt"));
    EXPECT_FALSE(Exists("pack.zip"));
    EXPECT_FALSE(Exists("download.ifo"));  // the next run fetches every file again
    const auto messages = listener.Texts("message");
    if (tampered) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back(), kNotSignedMessage);
      EXPECT_EQ(std::count(messages.begin(), messages.end(), kDiskMessage), 0);
    }
  }
}

// A downloaded file is judged by the digest made as it arrived, a resumed one over the part kept
// on disk (read once) and the rest as it came: a kept part that differs from the signed file is
// caught as a forged download is, and a server that sends the whole file again makes the digest
// start again with it.
TEST_F(SignedSessionTest, DownloadsAreJudgedByTheDigestMadeAsTheyArrive) {
  const std::string genuine(100000, 'g');
  const std::string forged = std::string(40000, 'f') + genuine.substr(40000);
  const struct {
    const char* what;
    std::string served;
    std::optional<std::string> kept;  // a partial file an earlier run left, with its record
    bool ignoreRange;
    bool installed;
  } cases[] = {
      {"fetched whole", genuine, std::nullopt, false, true},
      {"forged on the server", forged, std::nullopt, false, false},
      {"resumed onto the signed part", genuine, genuine.substr(0, 40000), false, true},
      {"resumed onto a forged part", genuine, forged.substr(0, 40000), false, false},
      {"forged part, whole file sent again", genuine, forged.substr(0, 40000), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir() / "data.bin");
    PublishUpdate({Publish("data.bin", genuine)});
    SignRelease(1000);
    Serve("data.bin", c.served);
    if (c.ignoreRange) server.Script("/data.bin", testsupport::Fault::IgnoreRange());
    if (c.kept) {
      Write("data.bin.p", *c.kept);
      WriteResumeFile(9, {{"data.bin", static_cast<std::uint32_t>(c.kept->size()), 100000, 0}});
    }
    auto session = SignedSession();
    RunToEnd(*session);

    EXPECT_EQ(session->Result(), c.installed ? SessionResult::kUpdated : SessionResult::kFailed);
    EXPECT_EQ(Exists("data.bin") ? Read("data.bin") : "", c.installed ? genuine : "");
    EXPECT_FALSE(Exists("data.bin.p"));  // a refused file is not kept for a later run
  }
}

// The process was killed just after it recorded the new version: the next run, which finds the
// game current, clears what the finished update left.
TEST_F(SignedSessionTest, WhatAFinishedUpdateLeftIsClearedByTheNextRun) {
  PublishUpdate({Publish("new.dat", "new")});
  SignRelease(1000);
  SetInstalledVersion(9);
  const struct {
    const char* what;
    std::uint32_t planVersion;  // of download.ifo
    bool cleared;
  } cases[] = {
      {"the finished plan", 9, true},
      {"a plan for a later version", 11, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteResumeFile(c.planVersion, {{"new.dat", 3, 3, 1}});
    Write("GameVersionManage.ini.tmp4242-0", "[x]\r\n");
    Write("curpatchinfo.dat.p", "abcd");
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kCurrent);
    EXPECT_EQ(Exists("download.ifo"), !c.cleared);
    EXPECT_FALSE(Exists("GameVersionManage.ini.tmp4242-0"));
    EXPECT_FALSE(Exists("curpatchinfo.dat.p"));
    EXPECT_EQ(InstalledVersion(), 9u);
  }
}

// A publish switches the lists one after the other and the manifest last: a session that read the
// manifest just before finds a patch information it does not cover. It takes the next manifest
// when the publisher signed it later and it covers the list as fetched; otherwise it refuses with
// nothing installed (after waiting a few seconds for one).
TEST_F(SignedSessionTest, AListSwitchedAfterTheManifestWasReadIsTakenOnlyUnderTheNextSignedManifest) {
  signing::PublicKey otherPublic{};
  signing::SecretKey otherSecret{};
  ASSERT_TRUE(signing::GenerateKeyPair(otherPublic, otherSecret));
  const struct {
    const char* what;
    std::optional<std::int64_t> nextSignedAt;  // none: the manifest is not switched
    bool otherKey;
    bool installed;
  } cases[] = {
      {"signed later by the publisher", 2000, false, true},
      {"signed later by another key", 2000, true, false},
      {"signed at the same time", 1000, false, false},
      {"no next manifest", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir() / "new.dat");
    std::filesystem::remove(dir() / "release.time");
    PublishUpdate({Publish("new.dat", "old release")});
    SignRelease(1000);
    // patchver.ini comes slowly: the next release goes live after the manifest was read.
    server.Script("/patchver.ini", testsupport::Fault::Slow(16, 100));
    const int asked = server.RequestCount("/patchver.ini");
    bool switched = false;
    auto session = SignedSession();
    RunUntil(*session, [&] {
      if (switched || server.RequestCount("/patchver.ini") == asked) return false;
      Publish("patchinfo.pfo", PatchInfoBytes({{7, {Publish("new.dat", "next release")}}, {9, {}}}));
      if (c.nextSignedAt) SignRelease(*c.nextSignedAt, signing::kLiveChannel, c.otherKey ? &otherSecret : nullptr);
      switched = true;
      return false;
    });
    ASSERT_TRUE(switched);
    EXPECT_EQ(session->Result(), c.installed ? SessionResult::kUpdated : SessionResult::kFailed);
    EXPECT_EQ(Exists("new.dat") ? Read("new.dat") : "", c.installed ? "next release" : "");
    EXPECT_EQ(InstalledVersion(), c.installed ? 9u : 7u);
    EXPECT_EQ(Exists("release.time") ? Read("release.time") : "", c.installed ? "2000" : "");
  }
}

}  // namespace
}  // namespace engine
