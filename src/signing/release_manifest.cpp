/*
 * Builds, signs, reads and checks release.sig, and hashes local files to compare against it. Body
 * writes the fields in the order ParseBody demands, and VerifyManifest checks the signature over
 * the body bytes before it parses anything. DigestFile hashes a whole file in one call, while
 * Hasher builds the same size-and-hash pair from pieces. DigestMatches and FileMatches compare
 * either result against the entry the manifest lists under a name.
 */
#include "signing/release_manifest.h"

#include <sodium.h>

#include <algorithm>
#include <set>
#include <vector>

#include "signing/field_text.h"

namespace signing {
namespace {

constexpr std::string_view kHeader = "autopatch-release-manifest 1\n";

// Far more than any tree's list; a larger file is not a manifest.
constexpr std::size_t kMaxManifestBytes = 16u << 20;
// Files are read in 1 MiB pieces, so memory use stays the same whatever the file size.
constexpr std::size_t kChunk = 1 << 20;

// A name is only compared with the names the launcher fetches, which patchinfo.pfo may spell with
// either separator and a leading one; control characters would let a name span lines.
bool IsValidName(std::string_view name) {
  // Bytes of 0x80 and above pass, so UTF-8 names are allowed; only ASCII control bytes and DEL are
  // refused.
  if (name.empty() || name.size() > 4096) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::optional<ManifestFile> ParseFile(std::string_view value) {
  const std::size_t first = value.find(' ');
  // Size, hash and name are split at the first two spaces only, so a name may itself hold spaces:
  // "5 HASH a b.txt" names "a b.txt".
  const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto size = ParseDecimal(value.substr(0, first), UINT64_MAX);
  const auto hash = DigestFromHex(value.substr(first + 1, second - first - 1));
  const std::string_view name = value.substr(second + 1);
  if (!size || !hash || !IsValidName(name)) return std::nullopt;
  return ManifestFile{std::string(name), *size, *hash};
}

// The optional channel line after the version; absent, the manifest is for the live channel.
bool ParseChannel(std::string_view& body, Manifest& manifest) {
  // Only a next line that starts with the channel field is taken as a channel line; any other line
  // is left for the file loop.
  if (!body.starts_with("channel ")) return true;
  const auto channel = TakeField(body, "channel");
  if (!channel || !IsValidChannel(*channel)) return false;
  manifest.channel = std::string(*channel);
  return true;
}

bool ParseBody(std::string_view body, Manifest& manifest) {
  if (!body.starts_with(kHeader)) return false;
  body.remove_prefix(kHeader.size());
  const auto signedValue = TakeNumber(body, "signed-at", INT64_MAX);
  const auto versionValue = signedValue ? TakeNumber(body, "version", UINT32_MAX) : std::nullopt;
  if (!signedValue || !versionValue) return false;
  manifest.signedAt = static_cast<std::int64_t>(*signedValue);
  manifest.version = static_cast<std::uint32_t>(*versionValue);
  if (!ParseChannel(body, manifest)) return false;
  // A name listed twice is refused, so the first match Find returns is the only one.
  std::set<std::string, std::less<>> seen;
  while (!body.empty()) {
    const auto value = TakeField(body, "file");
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
  // ParseBody reads these lines in exactly this order, so a written manifest parses back to the
  // same fields.
  if (manifest.channel != kLiveChannel) body += "channel " + manifest.channel + "\n";
  for (const ManifestFile& file : manifest.files) {
    body += "file " + std::to_string(file.size) + " " + DigestToHex(file.hash) + " " + file.name + "\n";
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

std::string SignManifest(const Manifest& manifest, const SecretKey& key) { return WithSignature(Body(manifest), key); }

RecordCheck VerifyManifest(std::string_view text, const PublicKey& key, Manifest& manifest) {
  manifest = {};
  const auto split = SplitSignedText(text, kMaxManifestBytes);
  if (!split) return RecordCheck::kMalformed;
  if (!SignatureHolds(split->body, split->signature, key)) return RecordCheck::kBadSignature;
  // Parsed into a local, so the output stays empty unless every line is accepted.
  Manifest parsed;
  if (!ParseBody(split->body, parsed)) return RecordCheck::kMalformed;
  manifest = std::move(parsed);
  return RecordCheck::kValid;
}

std::optional<FileDigest> DigestFile(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file || !StartSodium()) return std::nullopt;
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

// The state sits behind a pointer so that libsodium's types stay out of the header.
Hasher::Hasher() : state_(std::make_unique<State>()) { Restart(); }
Hasher::~Hasher() = default;

void Hasher::Restart() {
  StartSodium();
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
  // The buffer is at most one chunk and never larger than the bytes asked for; with bytes 0 the
  // loop never runs and the call returns true.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kChunk)));
  while (bytes > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
    // A short file fails here, but bytes from earlier chunks stay in the hash until Restart.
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
  // Restarting after finishing lets the same hasher digest the next file without a separate call.
  Restart();
  return digest;
}

bool DigestMatches(const Manifest& manifest, std::string_view name, const FileDigest& digest) {
  const ManifestFile* listed = manifest.Find(name);
  // The size is compared first; sodium_memcmp then compares the hashes in a time that does not
  // depend on where they differ.
  return listed && digest.size == listed->size && sodium_memcmp(digest.hash.data(), listed->hash.data(), 32) == 0;
}

bool FileMatches(const Manifest& manifest, std::string_view name, const platform::Path& file) {
  const auto digest = DigestFile(file);
  return digest && DigestMatches(manifest, name, *digest);
}

// The name is the folder followed by the 64 hex digits, with no extension.
std::string HashCopyName(const Digest& hash) { return kHashCopyFolder + DigestToHex(hash); }

}  // namespace signing
