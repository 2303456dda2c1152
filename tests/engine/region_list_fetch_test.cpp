// The region list fetch against the in-process HTTP server: which server the list comes from,
// when the list on disk is replaced, and what a double failure leaves behind.
#include "engine/region_list_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "engine/trust_state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "signing/freshness_record.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace engine {
namespace {

using testsupport::Fault;
using testsupport::TestHttpServer;

constexpr char kListPath[] = "/download/patchone2.ini";

std::string ListNaming(const std::string& region) {
  return "[RegionInfo]\r\nRegionNumber=1\r\n[Region1]\r\nName=" + region + "\r\nlist=s1\r\ns1Patch=p\r\n";
}

std::u16string FirstRegion(const RegionListOutcome& outcome) {
  return outcome.regions.GetRegionCount() > 0 ? outcome.regions.GetRegion(0).name : u"<none>";
}

// A host on which nothing listens: a port taken from a server that has gone.
std::u16string DeadHost() {
  auto server = std::make_unique<TestHttpServer>();
  std::u16string host = server->Host16();
  server.reset();
  return host;
}

net::TransferTiming QuickTiming() {
  net::TransferTiming timing;
  timing.stallTimeoutMs = 1000;
  timing.connectTimeoutMs = 1000;
  return timing;
}

class RegionListFetchTest : public testsupport::Sandbox {
 protected:
  RegionListOutcome Fetch(std::u16string defaultHost, std::u16string backupHost, std::u16string folder = kRegionListFolder) {
    RegionListFetch fetch(dir(), {std::move(defaultHost), std::move(backupHost), std::move(folder)});
    fetch.SetTiming(QuickTiming());
    return fetch.Run([this](bool) {
      ++bothFailedCalls;
      return false;
    });
  }

  TestHttpServer primary;
  TestHttpServer backup;
  int bothFailedCalls = 0;
};

TEST_F(RegionListFetchTest, DefaultServerReachableGivesItsListAndLeavesTheBackupAlone) {
  Write("patchone2.ini", ListNaming("Old"));
  primary.AddFile(kListPath, ListNaming("Primary"));
  backup.AddFile(kListPath, ListNaming("Backup"));

  RegionListOutcome outcome = Fetch(primary.Host16(), backup.Host16());

  EXPECT_EQ(outcome.source, RegionListSource::kDefaultServer);
  EXPECT_EQ(FirstRegion(outcome), u"Primary");
  EXPECT_EQ(Read("patchone2.ini"), ListNaming("Primary"));
  EXPECT_FALSE(Exists("patchone2.ini.p"));
  EXPECT_EQ(backup.RequestCount(), 0);
  EXPECT_EQ(bothFailedCalls, 0);
}

// Every way the default server can fail sends the fetch to the backup, without a message.
struct DefaultFailure {
  const char* what;
  bool serverDown;
  Fault fault;
};

TEST_F(RegionListFetchTest, DefaultServerFailingGivesTheBackupsList) {
  const DefaultFailure cases[] = {
      {"nothing listens", true, {}},
      {"file missing", false, Fault::Status(404)},
      {"body cut short", false, Fault::ShortBody(10)},
      {"body stalls", false, Fault::Stall(10)},
  };
  for (const DefaultFailure& failure : cases) {
    SCOPED_TRACE(failure.what);
    Write("patchone2.ini", ListNaming("Old"));
    TestHttpServer broken;
    broken.AddFile(kListPath, ListNaming("Broken"));
    broken.Script(kListPath, failure.fault, 20);
    backup.AddFile(kListPath, ListNaming("Backup"));

    RegionListOutcome outcome = Fetch(failure.serverDown ? DeadHost() : broken.Host16(), backup.Host16());

    EXPECT_EQ(outcome.source, RegionListSource::kBackupServer);
    EXPECT_EQ(FirstRegion(outcome), u"Backup");
    EXPECT_EQ(Read("patchone2.ini"), ListNaming("Backup"));
    EXPECT_FALSE(Exists("patchone2.ini.p"));
    EXPECT_EQ(bothFailedCalls, 0);
  }
}

TEST_F(RegionListFetchTest, BothFailingKeepsThePreviousListAndDeletesTheHalfDownload) {
  Write("patchone2.ini", ListNaming("Old"));
  Write("patchone2.ini.p", "stale half download");
  primary.AddFile(kListPath, ListNaming("Primary"));
  primary.Script(kListPath, Fault::ShortBody(12), 20);
  backup.AddFile(kListPath, ListNaming("Backup"));
  backup.Script(kListPath, Fault::Status(500), 20);

  RegionListOutcome outcome = Fetch(primary.Host16(), backup.Host16());

  EXPECT_EQ(outcome.source, RegionListSource::kPreviousList);
  EXPECT_EQ(bothFailedCalls, 1);
  EXPECT_EQ(FirstRegion(outcome), u"Old");
  EXPECT_EQ(Read("patchone2.ini"), ListNaming("Old"));
  EXPECT_FALSE(Exists("patchone2.ini.p"));
}

// Servers that answered, into a folder where the list cannot be written: the player is told that
// the folder is the cause, not the servers.
TEST_F(RegionListFetchTest, AListThatCannotBeWrittenBlamesTheFolder) {
  for (const bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "servers failing" : "folder not writable");
    TestHttpServer first, second;
    first.AddFile(kListPath, ListNaming("First"));
    second.AddFile(kListPath, ListNaming("Second"));
    if (writable) {
      first.Script(kListPath, Fault::Status(503));
      second.Script(kListPath, Fault::Status(404));
    } else {
      platform::MakeDirectoryPath(dir() / "patchone2.ini.p");  // where the download is written
    }
    RegionListFetch fetch(dir(), {first.Host16(), second.Host16(), kRegionListFolder});
    fetch.SetTiming(QuickTiming());

    const RegionListOutcome outcome = fetch.Run([this](bool) {
      ++bothFailedCalls;
      return false;
    });

    EXPECT_EQ(outcome.source, RegionListSource::kPreviousList);
    EXPECT_EQ(fetch.FolderNotWritable(), !writable);
    std::filesystem::remove_all(dir() / "patchone2.ini.p");
  }
}

TEST_F(RegionListFetchTest, BothDownWithoutPreviousListGivesAnEmptyDirectory) {
  RegionListOutcome outcome = Fetch(DeadHost(), DeadHost());

  EXPECT_EQ(outcome.source, RegionListSource::kPreviousList);
  EXPECT_EQ(bothFailedCalls, 1);
  EXPECT_EQ(outcome.regions.GetRegionCount(), 0);
  EXPECT_TRUE(outcome.regions.GetRecommendRegion().servers.empty());
}

TEST_F(RegionListFetchTest, RequestedPathFollowsTheFolder) {
  primary.AddFile("/patchone2.ini", ListNaming("Root"));
  primary.AddFile("/other/patchone2.ini", ListNaming("Other"));

  EXPECT_EQ(FirstRegion(Fetch(primary.Host16(), DeadHost(), u"")), u"Root");
  EXPECT_EQ(FirstRegion(Fetch(primary.Host16(), DeadHost(), u"other")), u"Other");
  ASSERT_EQ(primary.Requests().size(), 2u);
  EXPECT_EQ(primary.Requests()[0].raw.substr(0, 24), "GET /patchone2.ini HTTP/");
  EXPECT_EQ(primary.Requests()[1].path, "/other/patchone2.ini");
}

// The owner's window may close while the list is still on its way: the thread ends with the
// transfer's next chunk instead of the stall timeout, and reports nothing afterwards.
TEST_F(RegionListFetchTest, StopEndsAStalledFetchWithoutReporting) {
  primary.AddFile(kListPath, std::string(100000, 'x'));
  primary.Script(kListPath, Fault::Stall(100), 5);
  std::atomic<int> done{0};
  {
    RegionListFetch fetch(dir(), {primary.Host16(), DeadHost(), kRegionListFolder});
    net::TransferTiming timing;
    timing.stallTimeoutMs = 3600000;  // only the stop can end the transfer in time
    fetch.SetTiming(timing);
    fetch.Start([](bool) { return false; }, [&done](RegionListOutcome) { ++done; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (primary.RequestCount(kListPath) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(primary.RequestCount(kListPath), 1);
    fetch.Stop();
  }
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(Exists("patchone2.ini"));
}

TEST_F(RegionListFetchTest, StartedFetchReportsItsOutcomeOnce) {
  primary.AddFile(kListPath, ListNaming("Primary"));
  std::promise<RegionListOutcome> outcome;
  RegionListFetch fetch(dir(), {primary.Host16(), DeadHost(), kRegionListFolder});
  fetch.Start([](bool) { return false; }, [&outcome](RegionListOutcome result) { outcome.set_value(std::move(result)); });
  std::future<RegionListOutcome> future = outcome.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(FirstRegion(future.get()), u"Primary");
}

// With the publisher's key a list is used only when the server's signed records pass the session's
// rules (key, channel, times: not from the future, not expired, not older than what this install
// accepted, nor than the list in use) and release.sig lists it with its size and hash; a server
// whose list does not pass counts as failed.
struct SignedListCase {
  const char* what;
  bool signedByPublisher = true;  // false: signed by another key
  bool servedManifest = true;
  bool listChangedAfterSigning = false;
  const char* channel = "live";
  std::int64_t signedAt = 1000;
  std::int64_t listAcceptedAt = 0;     // patchone2.time before the fetch (0: none)
  std::int64_t releaseAcceptedAt = 0;  // release.time before the fetch (0: none)
  bool malformedKey = false;           // the program's key is no key
  std::int64_t freshExpiresIn = 30 * 24 * 3600;  // release.fresh, signed now, expires so long from now
  RegionListSource expected = RegionListSource::kPreviousList;
};

std::string SignedManifestFor(const std::string& list, const signing::SecretKey& key, const SignedListCase& c,
                              const platform::Path& scratch) {
  platform::WriteFileReplacing(scratch, list);
  const auto digest = signing::DigestFile(scratch);
  signing::Manifest manifest;
  manifest.signedAt = c.signedAt;
  manifest.version = 1;
  manifest.channel = c.channel;
  manifest.files.push_back({"download/patchone2.ini", digest->size, digest->hash});
  return signing::SignManifest(manifest, key);
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The release.sig signing time remembered for the list under the key, or its legacy file's.
std::string ListTime(const platform::Path& dir, const signing::PublicKey& key) {
  if (const auto text = platform::ReadWholeFile(dir / "patchone2.trust")) {
    const auto state = ParseTrustState(*text);
    return state ? std::to_string(state->accepted.Of(key).release) : "unreadable";
  }
  return platform::ReadWholeFile(dir / "patchone2.time").value_or("");
}

TEST_F(RegionListFetchTest, WithThePublishersKeyOnlyASignedListReplacesThePreviousOne) {
  signing::PublicKey publisher{};
  signing::SecretKey publisherSecret{};
  signing::PublicKey other{};
  signing::SecretKey otherSecret{};
  ASSERT_TRUE(signing::GenerateKeyPair(publisher, publisherSecret));
  ASSERT_TRUE(signing::GenerateKeyPair(other, otherSecret));
  const SignedListCase cases[] = {
      {.what = "signed list", .expected = RegionListSource::kDefaultServer},
      {.what = "list changed after signing", .listChangedAfterSigning = true},
      {.what = "manifest signed by another key", .signedByPublisher = false},
      {.what = "no manifest", .servedManifest = false},
      {.what = "signed for another channel", .channel = "beta"},
      {.what = "older than the list in use", .signedAt = 1000, .listAcceptedAt = 2000},
      {.what = "older than the release this install took", .signedAt = 1000, .releaseAcceptedAt = 2000},
      {.what = "the list in use signed again (a rollback)", .signedAt = 3000, .listAcceptedAt = 2000,
       .expected = RegionListSource::kDefaultServer},
      {.what = "the program's key is no key", .malformedKey = true},
      {.what = "signed in the year 2100", .signedAt = 4102444800},
      {.what = "expired", .freshExpiresIn = -3 * 24 * 3600},
  };
  for (const SignedListCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write("patchone2.ini", ListNaming("Old"));
    platform::EraseFile(dir() / "patchone2.time");
    platform::EraseFile(dir() / "patchone2.trust");
    platform::EraseFile(dir() / "release.time");
    if (c.listAcceptedAt) Write("patchone2.time", std::to_string(c.listAcceptedAt));
    if (c.releaseAcceptedAt) Write("release.time", std::to_string(c.releaseAcceptedAt));
    bothFailedCalls = 0;
    TestHttpServer server;
    const std::string signedList = ListNaming("Signed");
    server.AddFile(kListPath, c.listChangedAfterSigning ? ListNaming("Forged") : signedList);
    if (c.servedManifest) {
      const signing::SecretKey& key = c.signedByPublisher ? publisherSecret : otherSecret;
      const std::string manifest = SignedManifestFor(signedList, key, c, dir() / "scratch");
      server.AddFile("/release.sig", manifest);
      const signing::Freshness fresh{Now() - 3600, Now() + c.freshExpiresIn, signing::DigestOfBytes(manifest)};
      server.AddFile("/release.fresh", signing::SignFreshness(fresh, key));
    }
    RegionListFetch fetch(dir(), {server.Host16(), DeadHost(), kRegionListFolder});
    fetch.SetTiming(QuickTiming());
    fetch.SetTrustAnchor(c.malformedKey ? signing::TrustAnchor::FromTexts(signing::KeyText(publisher) + " ", "", "")
                                        : signing::TrustAnchor::ReleaseKey(publisher));

    RegionListOutcome outcome = fetch.Run([this](bool) {
      ++bothFailedCalls;
      return false;
    });

    EXPECT_EQ(outcome.source, c.expected);
    const bool accepted = c.expected == RegionListSource::kDefaultServer;
    EXPECT_EQ(FirstRegion(outcome), accepted ? u"Signed" : u"Old");
    EXPECT_EQ(Read("patchone2.ini"), accepted ? signedList : ListNaming("Old"));
    EXPECT_EQ(bothFailedCalls, accepted ? 0 : 1);  // the player is told the list could not be had
    // The list in use keeps the time of the manifest that signed it.
    const std::int64_t listTime = accepted ? c.signedAt : c.listAcceptedAt;
    EXPECT_EQ(ListTime(dir(), publisher), listTime ? std::to_string(listTime) : "");
    // Only a session that took a release in full records the release's time.
    EXPECT_EQ(Exists("release.time"), c.releaseAcceptedAt != 0);
    EXPECT_FALSE(Exists("patchone2.ini.p"));
    EXPECT_FALSE(Exists("patchone2.record.p"));
  }
}

}  // namespace
}  // namespace engine
