// The publisher's keys as files and text: the secret key file that patchctl keygen writes (keep
// it off the patch server) and the public key text launchers are built with.
#pragma once

#include <string>

#include "signing/release_manifest.h"

namespace publisher {

// Makes a key pair, writes the secret key to keyFile (owner-only, never over an existing file)
// and returns the public key as text. Throws PublishError.
std::string WriteNewKeyPair(const std::string& keyFile);

// The secret key in a file made by WriteNewKeyPair. Throws PublishError otherwise.
signing::SecretKey ReadSecretKey(const std::string& keyFile);

// A public key as WriteNewKeyPair returns it. Throws PublishError on anything else.
signing::PublicKey ParsePublicKeyText(const std::string& text);

}  // namespace publisher
