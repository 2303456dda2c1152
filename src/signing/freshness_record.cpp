#include "signing/freshness_record.h"

#include <optional>

namespace signing {
namespace {

constexpr std::string_view kHeader = "autopatch-freshness 1\n";

std::optional<Freshness> ParseBody(std::string_view body) {
  if (!body.starts_with(kHeader)) return std::nullopt;
  body.remove_prefix(kHeader.size());
  const auto signedAt = TakeNumber(body, "signed-at", INT64_MAX);
  const auto expires = signedAt ? TakeNumber(body, "expires", INT64_MAX) : std::nullopt;
  const auto release = expires ? TakeField(body, "release") : std::nullopt;
  const auto digest = release ? DigestFromHex(*release) : std::nullopt;
  if (!digest || !body.empty() || *expires <= *signedAt) return std::nullopt;
  return Freshness{static_cast<std::int64_t>(*signedAt), static_cast<std::int64_t>(*expires), *digest};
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
