// The text of the signed records players read from a patch server (release.sig, release.fresh,
// root/N.root): one "FIELD VALUE" a line, keys and Ed25519 signatures as base64, and one spelling
// for each content, so that parsing can be strict.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signing/field_text.h"

namespace signing {

using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

enum class RecordCheck { kValid, kMalformed, kBadSignature };

// False when libsodium cannot start (nothing can be checked then).
bool StartSodium();

// Keys and signatures as text: base64 of the raw bytes. nullopt for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
std::optional<SecretKey> ParseSecretKey(std::string_view text);  // a trailing newline is allowed
std::optional<Signature> ParseSignature(std::string_view text);
std::string KeyText(const PublicKey& key);
std::string KeyText(const SecretKey& key);
std::string SignatureText(const Signature& signature);

// A new Ed25519 key pair; false when the library cannot start.
bool GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey);
PublicKey PublicKeyOf(const SecretKey& secretKey);
Signature SignBytes(std::string_view bytes, const SecretKey& key);
bool SignatureHolds(std::string_view bytes, const Signature& signature, const PublicKey& key);
// BLAKE2b-256 of the bytes.
Digest DigestOfBytes(std::string_view bytes);

// The value of the line "FIELD VALUE\n" at the start of rest, which then moves past it; nullopt
// (rest unchanged) when the line is another.
std::optional<std::string_view> TakeField(std::string_view& rest, std::string_view field);
// The same for a decimal value not above max.
std::optional<std::uint64_t> TakeNumber(std::string_view& rest, std::string_view field, std::uint64_t max);

// A record signed by one key: the body and the last line "signature BASE64". nullopt when the
// text is longer than maxBytes or does not end so.
struct SignedText {
  std::string_view body;
  Signature signature{};
};
std::optional<SignedText> SplitSignedText(std::string_view text, std::size_t maxBytes);
// The body followed by its signature line.
std::string WithSignature(std::string body, const SecretKey& key);

}  // namespace signing
