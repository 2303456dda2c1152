/*
 * Text layer shared by every signed record: base64 for keys and signatures through libsodium,
 * Ed25519 signing and checking, BLAKE2b-256 digests, and a line reader in which TakeField and
 * TakeNumber consume "FIELD VALUE" lines from the front of a view. SplitSignedText cuts a record
 * into its body and final signature line, and WithSignature builds that same shape, so a body
 * signed by one is exactly what the other returns.
 */
#include "signing/record_text.h"

#include <sodium.h>

namespace signing {
namespace {

constexpr std::string_view kSignatureField = "signature";

std::string ToBase64(const std::uint8_t* bytes, std::size_t size) {
  // The encoded length counts a terminating zero, and the string must hold it while libsodium
  // writes.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> FromBase64(std::string_view text) {
  // Only the exact padded length is accepted, for example 44 characters for a 32-byte key, so
  // short or overlong text is refused before decoding.
  if (!StartSodium() || text.size() != sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL) - 1) {
    return std::nullopt;
  }
  std::array<std::uint8_t, N> bytes{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), N, text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != text.data() + text.size()) {
    return std::nullopt;
  }
  // One spelling for each key and signature: text whose padding bits are not zero decodes to the
  // same bytes as the written form, and a record must read back as it was signed.
  if (ToBase64(bytes.data(), N) != text) return std::nullopt;
  return bytes;
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// libsodium's init returns 1 when it has already started, so repeated calls still succeed.
bool StartSodium() { return sodium_init() >= 0; }

std::optional<PublicKey> ParsePublicKey(std::string_view text) { return FromBase64<32>(text); }

std::optional<SecretKey> ParseSecretKey(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return FromBase64<64>(text);
}

std::optional<Signature> ParseSignature(std::string_view text) { return FromBase64<crypto_sign_BYTES>(text); }

std::string KeyText(const PublicKey& key) { return ToBase64(key.data(), key.size()); }
std::string KeyText(const SecretKey& key) { return ToBase64(key.data(), key.size()); }
std::string SignatureText(const Signature& signature) { return ToBase64(signature.data(), signature.size()); }

bool GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  return StartSodium() && crypto_sign_keypair(publicKey.data(), secretKey.data()) == 0;
}

// libsodium's Ed25519 secret key holds the public key in its last 32 bytes, and this copies it
// out.
PublicKey PublicKeyOf(const SecretKey& secretKey) {
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secretKey.data());
  return key;
}

Signature SignBytes(std::string_view bytes, const SecretKey& key) {
  StartSodium();
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, Bytes(bytes), bytes.size(), key.data());
  return signature;
}

bool SignatureHolds(std::string_view bytes, const Signature& signature, const PublicKey& key) {
  return StartSodium() && crypto_sign_verify_detached(signature.data(), Bytes(bytes), bytes.size(), key.data()) == 0;
}

Digest DigestOfBytes(std::string_view bytes) {
  StartSodium();
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(), Bytes(bytes), bytes.size(), nullptr, 0);
  return digest;
}

std::optional<std::string_view> TakeField(std::string_view& rest, std::string_view field) {
  const std::size_t end = rest.find('\n');
  // The line must end in a newline, and the field name must be followed directly by a space, so
  // the field "file" does not match "files ...".
  if (end == std::string_view::npos || !rest.starts_with(field) || rest[field.size()] != ' ') return std::nullopt;
  // The value is everything from that space up to the newline: for "version 7", then a newline,
  // then "x", the value is "7" and rest becomes "x".
  const std::string_view value = rest.substr(field.size() + 1, end - field.size() - 1);
  rest.remove_prefix(end + 1);
  return value;
}

std::optional<std::uint64_t> TakeNumber(std::string_view& rest, std::string_view field, std::uint64_t max) {
  // Works on a copy, so rest moves only when the value is also a valid number in range.
  std::string_view line = rest;
  const auto value = TakeField(line, field);
  const auto number = value ? ParseDecimal(*value, max) : std::nullopt;
  if (number) rest = line;
  return number;
}

std::optional<SignedText> SplitSignedText(std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes || !text.ends_with('\n')) return std::nullopt;
  // Searches from before the final newline for the newline that ends the body. A single-line text
  // has none and is refused, so a record always has a body, and that body keeps its own last
  // newline.
  const std::size_t line = text.rfind('\n', text.size() - 2);
  if (line == std::string_view::npos) return std::nullopt;
  std::string_view last = text.substr(line + 1);
  const auto value = TakeField(last, kSignatureField);
  const auto signature = value ? ParseSignature(*value) : std::nullopt;
  if (!signature) return std::nullopt;
  return SignedText{text.substr(0, line + 1), *signature};
}

std::string WithSignature(std::string body, const SecretKey& key) {
  const Signature signature = SignBytes(body, key);
  return body + std::string(kSignatureField) + " " + SignatureText(signature) + "\n";
}

}  // namespace signing
