#include "signing/release_manifest.h"

#include <sodium.h>

#include <algorithm>
#include <set>
#include <vector>

namespace signing {
namespace {

constexpr std::string_view kHeader = "autopatch-release-manifest 1\n";
constexpr std::string_view kSignatureField = "signature ";
// Far more than any tree's list; a larger file is not a manifest.
constexpr std::size_t kMaxManifestBytes = 16u << 20;
constexpr std::size_t kChunk = 1 << 20;

bool StartLibrary() { return sodium_init() >= 0; }

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> FromBase64(std::string_view text) {
  if (!StartLibrary() || text.size() != sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL) - 1) {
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
  return bytes;
}

std::string ToBase64(const std::uint8_t* bytes, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

std::string Hex(const Digest& digest) {
  std::string text(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
  text.pop_back();
  return text;
}

std::optional<Digest> FromHex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int value = 0;
    for (char c : text.substr(2 * i, 2)) {
      if (c >= '0' && c <= '9') value = value * 16 + (c - '0');
      else if (c >= 'a' && c <= 'f') value = value * 16 + (c - 'a' + 10);
      else return std::nullopt;  // lower-case only: one spelling per manifest
    }
    digest[i] = static_cast<std::uint8_t>(value);
  }
  return digest;
}

// Decimal digits, no sign, no leading zero, not above max.
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t max) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The value of a line "FIELD VALUE\n" at the reading position; nullopt when the line differs.
std::optional<std::string_view> Field(std::string_view& rest, std::string_view field) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || !rest.starts_with(field) || rest[field.size()] != ' ') return std::nullopt;
  const std::string_view value = rest.substr(field.size() + 1, end - field.size() - 1);
  rest.remove_prefix(end + 1);
  return value;
}

// A name is only compared with the names the launcher fetches, which patchinfo.pfo may spell with
// either separator and a leading one; control characters would let a name span lines.
bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 4096) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::optional<ManifestFile> ParseFile(std::string_view value) {
  const std::size_t first = value.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto size = Decimal(value.substr(0, first), UINT64_MAX);
  const auto hash = FromHex(value.substr(first + 1, second - first - 1));
  const std::string_view name = value.substr(second + 1);
  if (!size || !hash || !IsValidName(name)) return std::nullopt;
  return ManifestFile{std::string(name), *size, *hash};
}

// The optional channel line after the version; absent, the manifest is for the live channel.
bool ParseChannel(std::string_view& body, Manifest& manifest) {
  if (!body.starts_with("channel ")) return true;
  const auto channel = Field(body, "channel");
  if (!channel || !IsValidChannel(*channel)) return false;
  manifest.channel = std::string(*channel);
  return true;
}

bool ParseBody(std::string_view body, Manifest& manifest) {
  if (!body.starts_with(kHeader)) return false;
  body.remove_prefix(kHeader.size());
  const auto signedAt = Field(body, "signed-at");
  const auto signedValue = signedAt ? Decimal(*signedAt, INT64_MAX) : std::nullopt;
  const auto version = Field(body, "version");
  const auto versionValue = version ? Decimal(*version, UINT32_MAX) : std::nullopt;
  if (!signedValue || !versionValue) return false;
  manifest.signedAt = static_cast<std::int64_t>(*signedValue);
  manifest.version = static_cast<std::uint32_t>(*versionValue);
  if (!ParseChannel(body, manifest)) return false;
  std::set<std::string, std::less<>> seen;
  while (!body.empty()) {
    const auto value = Field(body, "file");
    const auto file = value ? ParseFile(*value) : std::nullopt;
    if (!file || !seen.insert(file->name).second) return false;
    manifest.files.push_back(*file);
  }
  return true;
}

std::string Body(const Manifest& manifest) {
  std::string body(kHeader);
  body += "signed-at " + std::to_string(manifest.signedAt) + "\n";
  body += "version " + std::to_string(manifest.version) + "\n";
  if (manifest.channel != kLiveChannel) body += "channel " + manifest.channel + "\n";
  for (const ManifestFile& file : manifest.files) {
    body += "file " + std::to_string(file.size) + " " + Hex(file.hash) + " " + file.name + "\n";
  }
  return body;
}

}  // namespace

bool IsValidChannel(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

const ManifestFile* Manifest::Find(std::string_view name) const {
  const auto found = std::find_if(files.begin(), files.end(), [&](const ManifestFile& f) { return f.name == name; });
  return found == files.end() ? nullptr : &*found;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text) { return FromBase64<32>(text); }

std::optional<SecretKey> ParseSecretKey(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return FromBase64<64>(text);
}

std::string KeyText(const PublicKey& key) { return ToBase64(key.data(), key.size()); }
std::string KeyText(const SecretKey& key) { return ToBase64(key.data(), key.size()); }

bool GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  return StartLibrary() && crypto_sign_keypair(publicKey.data(), secretKey.data()) == 0;
}

PublicKey PublicKeyOf(const SecretKey& secretKey) {
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secretKey.data());
  return key;
}

std::string SignManifest(const Manifest& manifest, const SecretKey& key) {
  StartLibrary();
  const std::string body = Body(manifest);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       key.data());
  return body + std::string(kSignatureField) + ToBase64(signature.data(), signature.size()) + "\n";
}

ManifestCheck VerifyManifest(std::string_view text, const PublicKey& key, Manifest& manifest) {
  manifest = {};
  if (!StartLibrary() || text.size() > kMaxManifestBytes || !text.ends_with('\n')) return ManifestCheck::kMalformed;
  const std::size_t line = text.rfind('\n', text.size() - 2);
  if (line == std::string_view::npos) return ManifestCheck::kMalformed;
  const std::string_view body = text.substr(0, line + 1);
  std::string_view last = text.substr(line + 1);
  const auto value = Field(last, "signature");
  const auto signature = value ? FromBase64<crypto_sign_BYTES>(*value) : std::nullopt;
  if (!signature) return ManifestCheck::kMalformed;
  if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                  key.data()) != 0) {
    return ManifestCheck::kBadSignature;
  }
  Manifest parsed;
  if (!ParseBody(body, parsed)) return ManifestCheck::kMalformed;
  manifest = std::move(parsed);
  return ManifestCheck::kValid;
}

std::optional<FileDigest> DigestFile(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file || !StartLibrary()) return std::nullopt;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  std::vector<unsigned char> buffer(kChunk);
  FileDigest digest;
  for (std::size_t n; (n = file->Read(buffer.data(), buffer.size())) > 0;) {
    crypto_generichash_update(&state, buffer.data(), n);
    digest.size += n;
  }
  const auto size = file->Size();
  if (!size || *size != digest.size) return std::nullopt;  // a read error ended the loop early
  crypto_generichash_final(&state, digest.hash.data(), digest.hash.size());
  return digest;
}

struct Hasher::State {
  crypto_generichash_state hash;
};

Hasher::Hasher() : state_(std::make_unique<State>()) { Restart(); }
Hasher::~Hasher() = default;

void Hasher::Restart() {
  StartLibrary();
  crypto_generichash_init(&state_->hash, nullptr, 0, 32);
  size_ = 0;
}

void Hasher::Add(const void* data, std::size_t size) {
  crypto_generichash_update(&state_->hash, static_cast<const unsigned char*>(data), size);
  size_ += size;
}

bool Hasher::AddFromFile(const platform::Path& path, std::uint64_t bytes) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file) return false;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kChunk)));
  while (bytes > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
    if (!file->ReadExact(buffer.data(), want)) return false;
    Add(buffer.data(), want);
    bytes -= want;
  }
  return true;
}

FileDigest Hasher::Finish() {
  FileDigest digest;
  digest.size = size_;
  crypto_generichash_final(&state_->hash, digest.hash.data(), digest.hash.size());
  Restart();
  return digest;
}

bool DigestMatches(const Manifest& manifest, std::string_view name, const FileDigest& digest) {
  const ManifestFile* listed = manifest.Find(name);
  return listed && digest.size == listed->size && sodium_memcmp(digest.hash.data(), listed->hash.data(), 32) == 0;
}

bool FileMatches(const Manifest& manifest, std::string_view name, const platform::Path& file) {
  const auto digest = DigestFile(file);
  return digest && DigestMatches(manifest, name, *digest);
}

}  // namespace signing
