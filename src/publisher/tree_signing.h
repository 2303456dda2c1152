// The publisher's key pair, the signing of a patch server tree changed by hand (a new launcher, a
// new region list), and the check of a signed tree before it goes live. Signing and checking hold
// the tree and first finish a release interrupted in it.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/outcome.h"
#include "publisher/publisher_listener.h"
#include "signing/release_manifest.h"

namespace publisher {

// Writes a new secret key to keyFile (never over an existing file); the value is the public key
// as text, which launchers are built with.
Outcome<std::string> MakeKeyPair(const std::string& keyFile);

struct SignedTree {
  platform::Path manifestFile;  // the tree's release.sig
  signing::Manifest manifest;   // what was signed
  std::string publicKey;        // of the key that signed, as text
};

// Signs every file a launcher fetches from the tree into its release.sig, for the launchers of
// the channel. Refuses, writing nothing, what launchers would refuse or fail on, and a release.sig
// signed later than this clock.
Outcome<SignedTree> SignServerTree(const std::string& keyFile, const platform::Path& root, const std::string& channel,
                                   IPublisherListener& listener);

// What is wrong with a signed tree for the launchers of the channel that hold this public key
// (given as text); no problems when they accept all of it. A signing time in the future is a
// warning.
Outcome<std::vector<std::string>> VerifyServerTree(const platform::Path& root, const std::string& publicKeyText,
                                                   const std::string& channel, IPublisherListener& listener);

}  // namespace publisher
