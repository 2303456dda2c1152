/*
 * Creates, reads and parses the publisher's signing keys. Every failure becomes a PublishError
 * that names the key file or quotes the text.
 */
#include "publisher/key_files.h"

#include "platform/files.h"
#include "platform/path_text.h"
#include "publisher/publish_error.h"

namespace publisher {

std::string WriteNewKeyPair(const std::string& keyFile) {
  signing::PublicKey publicKey{};
  signing::SecretKey secretKey{};
  // The pair is generated before the existence check, so a libsodium failure is reported even when
  // the file already exists.
  if (!signing::GenerateKeyPair(publicKey, secretKey)) throw PublishError("libsodium cannot start");
  if (platform::FileExists(platform::PathFromUtf8(keyFile))) {
    throw PublishError(keyFile + ": exists; a key file is never overwritten");
  }
  // The secret key is stored as its KeyText plus a newline. The public key is only returned as
  // text and is not stored here.
  if (!platform::WriteNewPrivateFile(platform::PathFromUtf8(keyFile), signing::KeyText(secretKey) + "\n")) {
    throw PublishError(keyFile + ": cannot be created");
  }
  return signing::KeyText(publicKey);
}

signing::SecretKey ReadSecretKey(const std::string& keyFile) {
  const auto text = platform::ReadWholeFile(platform::PathFromUtf8(keyFile));
  if (!text) throw PublishError(keyFile + ": cannot be read");
  const auto key = signing::ParseSecretKey(*text);
  if (!key) throw PublishError(keyFile + ": not a secret key made by patchctl keygen");
  return *key;
}

// The rejected text is quoted in the error, so the caller can see what was given.
signing::PublicKey ParsePublicKeyText(const std::string& text) {
  const auto key = signing::ParsePublicKey(text);
  if (!key) throw PublishError("not a public key (base64 of 32 bytes, as patchctl keygen prints it): " + text);
  return *key;
}

}  // namespace publisher
