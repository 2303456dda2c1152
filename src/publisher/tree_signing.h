// The publisher's key pair, the signing of a patch server tree changed by hand (a new launcher, a
// new region list), the refresh of its freshness record, and the check of a signed tree before it
// goes live. Each holds the tree and first finishes a release interrupted in it.
//
// Crash story: sign stages release.sig and release.fresh and puts them in place under the
// release's journal (release_staging.h), so a kill between the two is finished by the next sign,
// release or verify-release; until then launchers that know freshness records refuse the tree
// (its release.fresh names the previous release.sig) and older launchers take it. refresh
// replaces release.fresh alone, by renaming a flushed copy over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/outcome.h"
#include "publisher/publisher_listener.h"
#include "signing/freshness_record.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

namespace publisher {

// Writes a new secret key to keyFile (never over an existing file); the value is the public key
// as text, which launchers are built with.
Outcome<std::string> MakeKeyPair(const std::string& keyFile);

struct SigningRequest {
  std::string keyFile;  // the release key's secret key file
  std::string channel = signing::kLiveChannel;
  std::int64_t expiresAfter = signing::kDefaultExpiry;  // seconds the freshness record holds
  std::optional<std::int64_t> signedAt;                 // none: this clock
};

struct SignedTree {
  platform::Path manifestFile;  // the tree's release.sig
  signing::Manifest manifest;   // what was signed
  signing::Freshness freshness;
  std::string publicKey;        // of the key that signed, as text
};

// Signs every file a launcher fetches from the tree into its release.sig, for the launchers of
// the channel, and its freshness record. Refuses, writing nothing, what launchers would refuse or
// fail on, a release.sig signed later than the signing time, a signing time further in the
// future than the clock skew allowance, and a key the tree's root of trust does not name.
Outcome<SignedTree> SignServerTree(const SigningRequest& request, const platform::Path& root,
                                   IPublisherListener& listener);

// A new release.fresh for the tree's release.sig, which the same key must have signed, so that a
// release nobody changed does not expire. Refuses a signing time before the current record's.
Outcome<signing::Freshness> RefreshServerTree(const SigningRequest& request, const platform::Path& root,
                                              IPublisherListener& listener);

// What is wrong with a signed tree for the launchers of the channel that trust the anchor (one
// release key, or root keys that find the tree's root of trust); no problems when they accept all
// of it. A signing time in the future within the allowance, and a freshness record that expires
// within a week, are warnings.
Outcome<std::vector<std::string>> VerifyServerTree(const platform::Path& root, const signing::TrustAnchor& anchor,
                                                   const std::string& channel, IPublisherListener& listener);

}  // namespace publisher
