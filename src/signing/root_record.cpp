/*
 * Writes and reads root records, which name the root keys, how many of them must sign, and the
 * release keys. TakeBody reads the fixed field order shared by the writer and both parsers.
 * ParseRootRecord then reads one or more "signature KEY SIG" lines after the body and keeps the
 * exact body bytes. CountSigners later checks each signature over those bytes against a list of
 * keys; parsing itself never checks a signature.
 */
#include "signing/root_record.h"

#include <algorithm>
#include <set>

namespace signing {
namespace {

constexpr std::string_view kHeader = "autopatch-root 1\n";

// The lines "FIELD KEY" at the reading position, each key once.
std::optional<std::vector<PublicKey>> TakeKeys(std::string_view& rest, std::string_view field, std::size_t most) {
  std::vector<PublicKey> keys;
  // The loop ends at the first line with another field, so all keys of one kind must be on
  // consecutive lines.
  while (const auto value = TakeField(rest, field)) {
    const auto key = ParsePublicKey(*value);
    // A key past the limit fails the whole record rather than being dropped: with most set to 3, a
    // fourth line refuses everything.
    if (!key || keys.size() == most || std::find(keys.begin(), keys.end(), *key) != keys.end()) return std::nullopt;
    keys.push_back(*key);
  }
  // Each list needs at least one key.
  if (keys.empty()) return std::nullopt;
  return keys;
}

std::optional<RootRecord> TakeBody(std::string_view& rest) {
  if (!rest.starts_with(kHeader)) return std::nullopt;
  rest.remove_prefix(kHeader.size());
  RootRecord record;
  const auto version = TakeNumber(rest, "version", INT64_MAX);
  // Version 0 is refused, so numbering starts at 1.
  if (!version || *version == 0) return std::nullopt;
  record.version = *version;
  const auto signedAt = TakeNumber(rest, "signed-at", INT64_MAX);
  if (!signedAt) return std::nullopt;
  record.signedAt = static_cast<std::int64_t>(*signedAt);
  const auto threshold = TakeNumber(rest, "threshold", kMaxRootKeys);
  if (!threshold || *threshold == 0) return std::nullopt;
  record.threshold = static_cast<std::uint32_t>(*threshold);
  auto rootKeys = TakeKeys(rest, "root-key", kMaxRootKeys);
  auto releaseKeys = rootKeys ? TakeKeys(rest, "release-key", kMaxReleaseKeys) : std::nullopt;
  // The threshold cannot exceed the number of root keys listed: threshold 2 with one root key is
  // refused.
  if (!releaseKeys || record.threshold > rootKeys->size()) return std::nullopt;
  record.rootKeys = std::move(*rootKeys);
  record.releaseKeys = std::move(*releaseKeys);
  return record;
}

// "KEY SIGNATURE"
std::optional<std::pair<PublicKey, Signature>> ParseSignatureLine(std::string_view value) {
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto key = ParsePublicKey(value.substr(0, space));
  const auto signature = ParseSignature(value.substr(space + 1));
  if (!key || !signature) return std::nullopt;
  return std::pair{*key, *signature};
}

}  // namespace

std::string RootRecordName(std::uint64_t version) {
  return std::string(kRootFolder) + "/" + std::to_string(version) + ".root";
}

bool RootRecord::NamesReleaseKey(const PublicKey& key) const {
  return std::find(releaseKeys.begin(), releaseKeys.end(), key) != releaseKeys.end();
}

std::string RootBody(const RootRecord& record) {
  std::string body(kHeader);
  body += "version " + std::to_string(record.version) + "\n";
  body += "signed-at " + std::to_string(record.signedAt) + "\n";
  body += "threshold " + std::to_string(record.threshold) + "\n";
  for (const PublicKey& key : record.rootKeys) body += "root-key " + KeyText(key) + "\n";
  for (const PublicKey& key : record.releaseKeys) body += "release-key " + KeyText(key) + "\n";
  return body;
}

std::optional<RootRecord> ParseRootBody(std::string_view body) {
  auto record = TakeBody(body);
  if (!body.empty()) return std::nullopt;
  return record;
}

std::string SignRootRecord(const RootRecord& record, std::span<const SecretKey> keys) {
  std::string text = RootBody(record);
  // Every key signs this same copy of the body, so no signature covers another signature line.
  const std::string body = text;
  for (const SecretKey& key : keys) {
    text += "signature " + KeyText(PublicKeyOf(key)) + " " + SignatureText(SignBytes(body, key)) + "\n";
  }
  return text;
}

std::optional<SignedRoot> ParseRootRecord(std::string_view text) {
  if (text.size() > kMaxRootBytes) return std::nullopt;
  std::string_view rest = text;
  auto record = TakeBody(rest);
  if (!record) return std::nullopt;
  // The body is the exact prefix TakeBody consumed, so signatures are later checked against the
  // bytes received, not a rewritten form.
  SignedRoot root{std::move(*record), std::string(text.substr(0, text.size() - rest.size())), {}};
  std::set<PublicKey> signers;
  while (!rest.empty()) {
    const auto value = TakeField(rest, "signature");
    const auto line = value ? ParseSignatureLine(*value) : std::nullopt;
    // A key may sign only once, and there may be at most kMaxRootKeys signature lines.
    if (!line || root.signatures.size() == kMaxRootKeys || !signers.insert(line->first).second) return std::nullopt;
    root.signatures.push_back(*line);
  }
  if (root.signatures.empty()) return std::nullopt;
  return root;
}

std::size_t CountSigners(const SignedRoot& root, std::span<const PublicKey> keys) {
  // A signature counts only when its key is in keys and it holds over the body; for a root from
  // ParseRootRecord, each key counts at most once.
  return static_cast<std::size_t>(std::count_if(root.signatures.begin(), root.signatures.end(), [&](const auto& signature) {
    return std::find(keys.begin(), keys.end(), signature.first) != keys.end() &&
           SignatureHolds(root.body, signature.second, signature.first);
  }));
}

}  // namespace signing
