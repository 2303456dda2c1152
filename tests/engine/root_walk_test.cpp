// The walk of the root of trust against a server that holds many versions: how far one run goes,
// what it remembers, and how many records it fetches while it looks for its first root.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/server_trust.h"
#include "signing/root_record.h"

namespace engine {
namespace {

using signing::PublicKey;
using signing::RootRecord;
using signing::SecretKey;

struct KeyPair {
  PublicKey publicKey{};
  SecretKey secretKey{};
  KeyPair() { EXPECT_TRUE(signing::GenerateKeyPair(publicKey, secretKey)); }
};

// Root records held in memory; what is not there the server does not have.
class Records : public IRecordSource {
 public:
  std::map<std::string, std::string> texts;
  int fetches = 0;

  Fetched Fetch(std::string_view name, std::size_t, std::string& text) override {
    ++fetches;
    const auto found = texts.find(std::string(name));
    if (found == texts.end()) return Fetched::kAbsent;
    text = found->second;
    return Fetched::kText;
  }
  std::string Where(std::string_view name) const override { return std::string(name); }
};

TrustRules Rules(const signing::TrustAnchor& anchor) { return {anchor, "live", 2000, signing::kDefaultClockSkew}; }

// Versions 1 to `newest`, each signed by its root key and the one before; the root key changes at
// `handOver` (signed by the old key and the new one), and stays `first` before it.
Records Chain(std::uint64_t newest, std::uint64_t handOver, const KeyPair& first, const KeyPair& later,
              const KeyPair& release) {
  Records records;
  for (std::uint64_t version = 1; version <= newest; ++version) {
    const KeyPair& own = version < handOver ? first : later;
    const RootRecord record{version, 1000, 1, {own.publicKey}, {release.publicKey}};
    std::vector<SecretKey> signers{own.secretKey};
    if (version == handOver) signers.push_back(first.secretKey);
    records.texts[signing::RootRecordName(version)] = signing::SignRootRecord(record, signers);
  }
  return records;
}

TEST(RootWalk, OneRunWalksAtMostItsStepsAndTheNextGoesOnFromWhereItStopped) {
  const KeyPair first, later, release;
  Records records = Chain(40, 1000, first, later, release);
  const signing::TrustAnchor anchor = signing::TrustAnchor::Root({{first.publicKey}, 1});
  const ServerTrust run = CheckServer(records, Rules(anchor), TrustState{});
  EXPECT_EQ(run.release.verdict, ReleaseVerdict::kRootUnfinished);
  EXPECT_EQ(run.record, "root/33.root");
  ASSERT_TRUE(run.state.root);
  EXPECT_EQ(run.state.root->version, signing::kMaxRootSteps);
  EXPECT_TRUE(run.stateChanged);

  const ServerTrust next = CheckServer(records, Rules(anchor), run.state);
  ASSERT_TRUE(next.state.root);
  EXPECT_EQ(next.state.root->version, 40u);
  EXPECT_EQ(next.release.verdict, ReleaseVerdict::kNotSigned) << "the release records are judged (there are none)";
}

TEST(RootWalk, ALauncherBuiltAfterManyVersionsFindsItsFirstRootWithinTheSearch) {
  const KeyPair first, later, release;
  const struct {
    const char* what;
    std::uint64_t handOver;  // the first version the launcher's keys signed
    std::uint64_t trusted;   // 0: none
    ReleaseVerdict verdict;  // with a root found, the release records are judged (there are none)
  } cases[] = {
      {"at version 35", 35, 40, ReleaseVerdict::kNotSigned},
      {"beyond the search", signing::kMaxRootSearch + 1, 0, ReleaseVerdict::kRootRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Records records = Chain(c.handOver + 5, c.handOver, first, later, release);
    const signing::TrustAnchor anchor = signing::TrustAnchor::Root({{later.publicKey}, 1});
    const ServerTrust run = CheckServer(records, Rules(anchor), TrustState{});
    EXPECT_EQ(run.state.root ? run.state.root->version : 0, c.trusted);
    EXPECT_LE(static_cast<std::uint64_t>(records.fetches), signing::kMaxRootSearch + signing::kMaxRootSteps + 2);
    EXPECT_EQ(run.release.verdict, c.verdict);
  }
}

}  // namespace
}  // namespace engine
