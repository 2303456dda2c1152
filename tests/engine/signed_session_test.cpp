// Sessions with the publisher's key against the in-process server: a key that is no key, another
// channel's release, the times of the signed records against this computer's clock, when the
// accepted signing times are recorded, files left by an earlier run checked when they are used,
// and what a finished update left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/patch_info.h"
#include "engine/trust_state.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "session_fixture.h"
#include "signing/freshness_record.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::ItemSpec;
using enginetest::PatchInfoBytes;
using enginetest::PatchVersionIni;

constexpr char16_t kDiskMessage[] =
    u"更新补丁出错，可能是磁盘已满或者游戏程序尚在运行,请关闭所有游戏程序然后再运行此更新程序!";
constexpr std::int64_t kDay = 24 * 3600;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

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
  // it as release.sig, with a release.fresh signed now by the same key for it that holds 30 days.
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
    manifestText_ = signing::SignManifest(manifest, key ? *key : secret_);
    Serve("release.sig", manifestText_);
    Refresh({Now(), Now() + 30 * kDay, signing::DigestOfBytes(manifestText_)}, key);
  }
  void Refresh(const signing::Freshness& freshness, const signing::SecretKey* key = nullptr) {
    Serve(signing::kFreshnessName, signing::SignFreshness(freshness, key ? *key : secret_));
  }
  std::unique_ptr<PatchSession> SignedSession(const std::string& channel = signing::kLiveChannel) {
    auto session = MakeSession();
    session->SetTrustAnchor(signing::TrustAnchor::ReleaseKey(public_));
    session->SetReleaseChannel(channel);
    return session;
  }
  std::string ZipBytes(const std::vector<enginetest::ZipEntryFixture>& entries) {
    const testsupport::TempDir scratch;
    EXPECT_TRUE(enginetest::WriteZip(scratch.path() / "z.zip", entries));
    return scratch.Read("z.zip");
  }

  // The release.sig signing time the install remembers under the key ("" for none).
  std::string AcceptedTime() {
    if (!Exists("release.trust")) return "";
    const auto state = ParseTrustState(Read("release.trust"));
    if (!state) return "unreadable";
    const std::int64_t time = state->accepted.Of(public_).release;
    return time ? std::to_string(time) : "";
  }
  void Forget() {
    std::filesystem::remove(dir() / "release.trust");
    std::filesystem::remove(dir() / "release.time");
  }

  signing::PublicKey public_{};
  signing::SecretKey secret_{};
  std::map<std::string, std::string> published_;
  std::string manifestText_;  // the release.sig served
};

// A program whose key cannot be read checks nothing it could trust: it installs nothing at all.
TEST_F(SignedSessionTest, AKeyThatIsNoKeyRefusesEveryUpdate) {
  PublishUpdate({Publish("new.dat", "new")});
  SignRelease(1000);
  const std::string good = signing::KeyText(public_);
  for (const std::string& text : {good + " ", good.substr(0, good.size() - 1), std::string("not a key"),
                                  signing::KeyText(secret_)}) {
    SCOPED_TRACE(text);
    const signing::TrustAnchor key = signing::TrustAnchor::FromTexts(text, "", "");
    ASSERT_TRUE(key.IsMalformed());
    auto session = MakeSession();
    session->SetTrustAnchor(key);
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
    Forget();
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

// The signed records' times against this computer's clock: a record signed further ahead of it
// than the allowance is refused and its time never remembered (a leaked key signing for the year
// 2100 would otherwise hold every later release out); an expired one is refused with its own error.
TEST_F(SignedSessionTest, TheRecordsTimesAreJudgedAgainstThisClock) {
  constexpr std::int64_t kYear2100 = 4102444800;
  const std::int64_t now = Now();
  const struct {
    const char* what;
    std::int64_t signedAt;  // release.sig
    std::int64_t freshSignedAt, freshExpires;
    std::int64_t skew;
    unsigned error;  // 0: installed
  } cases[] = {
      {"signed an hour ago", now - 3600, now, now + 30 * kDay, kDay, 0},
      {"release.sig ahead within the allowance", now + kDay - 600, now, now + 30 * kDay, kDay, 0},
      {"release.sig in the year 2100", kYear2100, now, now + 30 * kDay, kDay, kErrorReleaseFromFuture},
      {"release.fresh beyond the allowance", now - 3600, now + 2 * kDay, now + 30 * kDay, kDay,
       kErrorReleaseFromFuture},
      {"ahead beyond a smaller allowance", now + 600, now, now + 30 * kDay, 60, kErrorReleaseFromFuture},
      {"expired within the allowance", now - 40 * kDay, now - 31 * kDay, now - kDay + 600, kDay, 0},
      {"expired", now - 40 * kDay, now - 32 * kDay, now - 2 * kDay, kDay, kErrorReleaseExpired},
      {"expired beyond a smaller allowance", now - 40 * kDay, now - 32 * kDay, now - 600, 60, kErrorReleaseExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(c.signedAt);
    Refresh({c.freshSignedAt, c.freshExpires, signing::DigestOfBytes(manifestText_)});
    auto session = SignedSession();
    session->SetClockSkew(c.skew);
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), c.error ? SessionResult::kFailed : SessionResult::kUpdated);
    EXPECT_EQ(listener.Errors(), c.error ? std::vector<unsigned>{c.error} : std::vector<unsigned>{});
    EXPECT_EQ(AcceptedTime(), c.error ? "" : std::to_string(c.signedAt));
    listener.Clear();
  }
}

// release.fresh vouches for one release.sig, signed by a key this program trusts.
TEST_F(SignedSessionTest, AFreshnessRecordCountsOnlyForItsRelease) {
  signing::PublicKey otherPublic{};
  signing::SecretKey otherSecret{};
  ASSERT_TRUE(signing::GenerateKeyPair(otherPublic, otherSecret));
  const struct {
    const char* what;
    std::function<std::string(const std::string& manifest)> fresh;
  } cases[] = {
      {"for another release.sig",
       [&](const std::string& manifest) {
         return signing::SignFreshness({Now(), Now() + kDay, signing::DigestOfBytes(manifest + " ")}, secret_);
       }},
      {"signed by another key",
       [&](const std::string& manifest) {
         return signing::SignFreshness({Now(), Now() + kDay, signing::DigestOfBytes(manifest)}, otherSecret);
       }},
      {"not a record", [](const std::string&) { return std::string("autopatch-freshness 1\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(Now());
    Serve(signing::kFreshnessName, c.fresh(manifestText_));
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    EXPECT_EQ(listener.Errors(), std::vector<unsigned>{kErrorReleaseNotSigned});
    EXPECT_EQ(server.RequestCount("/new.dat"), 0);
    listener.Clear();
  }
}

// An expired (or older) tree on the patch server sends the session to the standby server, which
// the publisher may keep fresh while the main one is stuck.
TEST_F(SignedSessionTest, AStaleTreeSendsTheSessionToTheStandbyServer) {
  PublishUpdate({Publish("new.dat", "new")});
  SignRelease(Now() - kDay);
  const std::string manifest = manifestText_;
  const std::string fresh = signing::SignFreshness({Now(), Now() + kDay, signing::DigestOfBytes(manifest)}, secret_);
  const std::string expired =
      signing::SignFreshness({Now() - 40 * kDay, Now() - 10 * kDay, signing::DigestOfBytes(manifest)}, secret_);
  const struct {
    const char* what;
    const std::string& standbyFresh;
    unsigned error;
  } cases[] = {
      {"the standby is fresh", fresh, 0},
      {"the standby has expired too", expired, kErrorReleaseExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::filesystem::remove(dir() / "new.dat");
    SetInstalledVersion(7);
    Serve(signing::kFreshnessName, expired);
    testsupport::TestHttpServer standby;
    for (const auto& [name, bytes] : published_) standby.AddFile("/" + name, bytes);
    standby.AddFile("/release.sig", manifest);
    standby.AddFile("/release.fresh", c.standbyFresh);
    auto session = SignedSession();
    session->SetStandbyPatchServer(standby.Host16());
    RunToEnd(*session);
    EXPECT_EQ(standby.RequestCount("/release.fresh"), 1);
    EXPECT_EQ(session->Result(), c.error ? SessionResult::kFailed : SessionResult::kUpdated);
    EXPECT_EQ(listener.Errors(), c.error ? std::vector<unsigned>{c.error} : std::vector<unsigned>{});
    EXPECT_EQ(Exists("new.dat"), c.error == 0);
    listener.Clear();
  }
}

// An install that a launcher without the allowance let remember a time in the future (release.time
// of the year 2100, written by its own clock today) is not locked out: the time counts as the
// moment it was written. A time written genuinely keeps refusing older releases.
TEST_F(SignedSessionTest, AFutureTimeAnOlderLauncherRememberedCountsAsWhenItWasWritten) {
  const std::int64_t now = Now();
  const struct {
    const char* what;
    std::int64_t remembered;  // release.time
    std::int64_t writtenAt;   // its modification time
    std::int64_t signedAt;    // the release served
    bool installed;
  } cases[] = {
      {"the year 2100, release signed after it was written", 4102444800, now - 20 * kDay, now - 10 * kDay, true},
      {"the year 2100, release signed before it was written", 4102444800, now - 20 * kDay, now - 30 * kDay, false},
      {"a genuine time, an older release", now - 5 * kDay, now - 5 * kDay, now - 10 * kDay, false},
      {"a genuine time, a newer release", now - 5 * kDay, now - 5 * kDay, now - kDay, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::filesystem::remove(dir() / "new.dat");
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(c.signedAt);
    Write("release.time", std::to_string(c.remembered));
    // Written just now: moved back to the moment the case says.
    const std::filesystem::path legacy = dir() / "release.time";
    std::filesystem::last_write_time(legacy,
                                     std::filesystem::last_write_time(legacy) - std::chrono::seconds(now - c.writtenAt));
    const std::int64_t writtenAt = *platform::LastWriteTime(legacy) / 1000;  // a second later if one passed
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), c.installed ? SessionResult::kUpdated : SessionResult::kFailed);
    EXPECT_EQ(listener.Errors(), c.installed ? std::vector<unsigned>{} : std::vector<unsigned>{kErrorReleaseOutdated});
    EXPECT_EQ(AcceptedTime(), std::to_string(c.installed ? c.signedAt : std::min(c.remembered, writtenAt)));
    EXPECT_FALSE(Exists("release.time"));  // its time is in release.trust now
    listener.Clear();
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
    Forget();
    PublishUpdate({Publish("new.dat", "new")});
    SignRelease(2000);
    if (c.broken) Serve("new.dat", "NEW");
    if (c.alreadyCurrent) SetInstalledVersion(9);
    auto session = SignedSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), c.result);
    EXPECT_EQ(AcceptedTime(), c.result == SessionResult::kFailed ? "" : "2000");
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
  EXPECT_EQ(AcceptedTime(), "2000");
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
    Forget();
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
    EXPECT_EQ(AcceptedTime(), c.installed ? "2000" : "");
  }
}

// An origin that writes files in place serves release.sig half written while a publish writes it:
// the session reads it again rather than refusing. A whole release.sig the program does not trust
// is refused at once.
TEST_F(SignedSessionTest, AReleaseSigMetHalfWrittenIsReadAgain) {
  signing::PublicKey otherPublic{};
  signing::SecretKey otherSecret{};
  ASSERT_TRUE(signing::GenerateKeyPair(otherPublic, otherSecret));
  const struct {
    const char* what;
    bool otherKey;  // signed by a key the program does not trust
    bool installed;
  } cases[] = {
      {"half written, then whole", false, true},
      {"whole, signed by another key", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir() / "new.dat");
    Forget();
    PublishUpdate({Publish("new.dat", "release")});
    SignRelease(1000, signing::kLiveChannel, c.otherKey ? &otherSecret : nullptr);
    const std::string whole = manifestText_;
    if (!c.otherKey) Serve("release.sig", whole.substr(0, whole.size() / 2));
    const int asked = server.RequestCount("/release.sig");
    bool written = false;
    auto session = SignedSession();
    RunUntil(*session, [&] {
      if (!written && server.RequestCount("/release.sig") > asked) {
        Serve("release.sig", whole);
        written = true;
      }
      return false;
    });
    EXPECT_EQ(session->Result(), c.installed ? SessionResult::kUpdated : SessionResult::kFailed);
    EXPECT_EQ(Exists("new.dat") ? Read("new.dat") : "", c.installed ? "release" : "");
    EXPECT_EQ(server.RequestCount("/release.sig") - asked, c.otherKey ? 1 : 2);
  }
}

}  // namespace
}  // namespace engine
