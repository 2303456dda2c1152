// The signed manifest (release.sig) of a patch server tree: every file a launcher fetches from it,
// with what a launcher would refuse or fail on among them, and the signature over their sizes and
// hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/release_checks.h"
#include "signing/release_manifest.h"
#include "signing/trust_policy.h"

namespace publisher {

struct TreeFiles {
  std::vector<std::string> names;     // as a launcher fetches them, UTF-8, each once
  std::uint32_t version = 0;          // the newest version patchinfo.pfo lists
  std::vector<std::string> problems;  // what a launcher would refuse or fail on
};

// Every file a launcher fetches from the tree at root, read where `where` shows them, and what is
// wrong with them. Throws PublishError when patchver.ini or patchinfo.pfo is missing or damaged.
TreeFiles FilesToSign(const platform::Path& root, const TreeLookup& where);

// When a tree is signed and for how long its freshness record holds.
struct SigningTimes {
  std::int64_t signedAt = 0;  // seconds since the epoch
  std::int64_t expiresAfter = signing::kDefaultExpiry;
};
// The signing time asked for, or this clock's; throws PublishError for one further in the future
// than the clock skew allowance (launchers would refuse the tree, and once they took it, every
// release signed before that time).
std::int64_t SigningTime(std::optional<std::int64_t> asked);

struct SignedRecords {
  std::string manifest;   // release.sig
  std::string freshness;  // release.fresh, for that very release.sig
};
// The signed records, for the launchers of the channel, of the tree at root as `where` shows its
// files (a release signs its staged files before any moves in); `manifest` gets what was signed.
// Throws PublishError, writing nothing, when a launcher would refuse or fail on the tree, when
// the tree's release.sig was signed later than the signing time, or when the tree's root of
// trust does not name the key.
SignedRecords SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                       const std::string& channel, const SigningTimes& times, signing::Manifest& manifest);
// The freshness record of a manifest text. Throws PublishError for an expiry that is not after
// the signing time.
std::string SignFreshnessOf(const std::string& manifest, const signing::SecretKey& key, const SigningTimes& times);
// Throws PublishError unless the tree's root of trust (TREE/root), when it has one, names the
// key as a release key: launchers that know the root would refuse the tree.
void CheckReleaseKeyOfRoot(const platform::Path& root, const signing::PublicKey& key);

// Where a launcher reads each file of the tree: the served files.
TreeLookup ServedFiles(const platform::Path& root);

}  // namespace publisher
