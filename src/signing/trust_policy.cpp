/*
 * Carries out the root, time and key rules as pure functions over parsed records and a given
 * clock, and keeps the per-key signing times a launcher has accepted. A root counts only once both
 * the keys it is judged against and its own keys reach their thresholds. Accepted times only ever
 * rise, and are dropped key by key with KeepOnly.
 */
#include "signing/trust_policy.h"

#include <algorithm>

namespace signing {
namespace {

bool SignedByOwnKeys(const SignedRoot& root) {
  return CountSigners(root, root.record.rootKeys) >= root.record.threshold;
}

}  // namespace

RootVerdict JudgeFirstRoot(const RootKeys& anchor, const SignedRoot& root, std::uint64_t version) {
  // The anchor check comes before the version check, so a record the built-in keys did not sign is
  // reported as kNotByAnchor whatever version it carries.
  if (CountSigners(root, anchor.keys) < anchor.threshold) return RootVerdict::kNotByAnchor;
  if (root.record.version != version) return RootVerdict::kOtherVersion;
  return SignedByOwnKeys(root) ? RootVerdict::kTrusted : RootVerdict::kTooFewOwn;
}

RootVerdict JudgeNextRoot(const RootRecord& trusted, const SignedRoot& next) {
  // The version is checked first: only trusted.version + 1 is judged further, so a replayed older
  // root is never counted.
  if (next.record.version != trusted.version + 1) return RootVerdict::kOtherVersion;
  if (CountSigners(next, trusted.rootKeys) < trusted.threshold) return RootVerdict::kTooFewPrevious;
  return SignedByOwnKeys(next) ? RootVerdict::kTrusted : RootVerdict::kTooFewOwn;
}

TimeVerdict JudgeTime(std::int64_t signedAt, std::optional<std::int64_t> expires, std::int64_t now, std::int64_t skew) {
  // The gap is taken only after its sign is checked, rather than by computing now + skew. With now
  // 1000 and skew 86400, a signedAt of 90000 is 89000 ahead and comes from the future, while a
  // signedAt exactly 86400 ahead is still current.
  if (signedAt > now && signedAt - now > skew) return TimeVerdict::kFromFuture;
  // With no expiry the record never expires; otherwise it expires only once now is more than skew
  // past it.
  if (expires && now > *expires && now - *expires > skew) return TimeVerdict::kExpired;
  return TimeVerdict::kCurrent;
}

std::optional<PublicKey> SignerAmong(std::span<const PublicKey> keys,
                                     const std::function<bool(const PublicKey&)>& signedBy) {
  // The first key in the order given for which signedBy holds wins, even if later keys also
  // signed.
  const auto found = std::find_if(keys.begin(), keys.end(), signedBy);
  if (found == keys.end()) return std::nullopt;
  return *found;
}

AcceptedTime AcceptedTimes::Of(const PublicKey& key) const {
  const auto found = times_.find(key);
  // A key never raised reads as both times zero.
  return found == times_.end() ? AcceptedTime{} : found->second;
}

void AcceptedTimes::Raise(const PublicKey& key, const AcceptedTime& time) {
  // operator[] creates a zero entry for a new key, so the max against it can only keep or raise
  // each time, never lower one.
  AcceptedTime& kept = times_[key];
  kept.release = std::max(kept.release, time.release);
  kept.freshness = std::max(kept.freshness, time.freshness);
}

void AcceptedTimes::Raise(const AcceptedTimes& other) {
  for (const auto& [key, time] : other.times_) Raise(key, time);
}

void AcceptedTimes::KeepOnly(std::span<const PublicKey> keys) {
  // Each entry is looked up linearly in keys; an entry whose key is not listed is erased.
  std::erase_if(times_, [&](const auto& entry) { return std::find(keys.begin(), keys.end(), entry.first) == keys.end(); });
}

}  // namespace signing
