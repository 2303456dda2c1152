/*
 * Writes and reads release.fresh. SignFreshness lays the fields out in a fixed order and appends a
 * signature line. VerifyFreshness splits that line off and checks it over the body, and only then
 * hands the body to ParseBody, which accepts only that exact field order with nothing after it.
 */
#include "signing/freshness_record.h"

#include <optional>

namespace signing {
namespace {

constexpr std::string_view kHeader = "autopatch-freshness 1\n";

std::optional<Freshness> ParseBody(std::string_view body) {
  if (!body.starts_with(kHeader)) return std::nullopt;
  body.remove_prefix(kHeader.size());
  Freshness freshness;
  const auto signedAt = TakeNumber(body, "signed-at", INT64_MAX);
  if (!signedAt) return std::nullopt;
  freshness.signedAt = static_cast<std::int64_t>(*signedAt);
  const auto expires = TakeNumber(body, "expires", INT64_MAX);
  // A record whose expiry is not later than its signing time is refused as malformed.
  if (!expires || static_cast<std::int64_t>(*expires) <= freshness.signedAt) return std::nullopt;
  freshness.expires = static_cast<std::int64_t>(*expires);
  const auto release = TakeField(body, "release");
  const auto digest = release ? DigestFromHex(*release) : std::nullopt;
  if (!digest || !body.empty()) return std::nullopt;
  freshness.release = *digest;
  return freshness;
}

}  // namespace

std::string SignFreshness(const Freshness& freshness, const SecretKey& key) {
  std::string body(kHeader);
  body += "signed-at " + std::to_string(freshness.signedAt) + "\n";
  body += "expires " + std::to_string(freshness.expires) + "\n";
  body += "release " + DigestToHex(freshness.release) + "\n";
  return WithSignature(std::move(body), key);
}

RecordCheck VerifyFreshness(std::string_view text, const PublicKey& key, Freshness& freshness) {
  // Cleared first, so a caller that ignores the result never sees fields left from an earlier or
  // failed record.
  freshness = {};
  const auto split = SplitSignedText(text, kMaxFreshnessBytes);
  if (!split) return RecordCheck::kMalformed;
  if (!SignatureHolds(split->body, split->signature, key)) return RecordCheck::kBadSignature;
  const auto parsed = ParseBody(split->body);
  if (!parsed) return RecordCheck::kMalformed;
  freshness = *parsed;
  return RecordCheck::kValid;
}

}  // namespace signing
