/*
 * Judges a server's two signed records in a fixed order, and each step fills JudgedRelease as far
 * as it got. The manifest must verify under one of the trusted release keys and name the followed
 * channel. Then the freshness record must verify and carry the digest of those exact manifest
 * bytes, and last the times are weighed. The first step that fails sets the verdict, which
 * MayBeMidPublish and RefusalText read afterwards.
 */
#include "engine/release_gate.h"

#include <algorithm>

namespace engine {
namespace {

// The manifest and the key of the release keys that signed it.
bool ReadManifest(const std::string& text, const ReleaseRules& rules, JudgedRelease& judged) {
  // Set if any key found the text malformed, as opposed to a whole text whose signature does not
  // verify; with no signer, this marks a manifest that may still be being written.
  bool malformed = false;
  const auto signer = signing::SignerAmong(rules.keys, [&](const signing::PublicKey& key) {
    const signing::RecordCheck check = signing::VerifyManifest(text, key, judged.manifest);
    malformed = malformed || check == signing::RecordCheck::kMalformed;
    return check == signing::RecordCheck::kValid;
  });
  if (signer) judged.manifestKey = *signer;
  judged.manifestUnfinished = !signer && malformed;
  return signer.has_value();
}

// The freshness record, signed by a release key for this very manifest text.
bool ReadFreshness(const std::string& text, const std::string& manifest, const ReleaseRules& rules,
                   JudgedRelease& judged) {
  const auto signer = signing::SignerAmong(rules.keys, [&](const signing::PublicKey& key) {
    return signing::VerifyFreshness(text, key, judged.freshness) == signing::RecordCheck::kValid;
  });
  if (!signer) return false;
  judged.freshnessKey = *signer;
  // A freshness record validly signed for another manifest still fails, but the digest it names is
  // kept in vouchedForOther.
  if (judged.freshness.release == signing::DigestOfBytes(manifest)) return true;
  judged.vouchedForOther = judged.freshness.release;
  return false;
}

// The order decides the verdict: a record from the future is reported before one older than the
// accepted times, and both before expiry. Each record is compared with the time accepted under its
// own signer, the manifest with the release time and the freshness record with the freshness time.
// A manifest signed at 1000 under a key whose accepted release time is 1200 is kOutdated, however
// new the freshness record.
ReleaseVerdict JudgeTimes(const JudgedRelease& judged, const ReleaseRules& rules) {
  using signing::TimeVerdict;
  if (signing::JudgeTime(judged.manifest.signedAt, std::nullopt, rules.now, rules.skew) == TimeVerdict::kFromFuture ||
      signing::JudgeTime(judged.freshness.signedAt, std::nullopt, rules.now, rules.skew) == TimeVerdict::kFromFuture) {
    return ReleaseVerdict::kFromFuture;
  }
  if (judged.manifest.signedAt < rules.accepted.Of(judged.manifestKey).release ||
      judged.freshness.signedAt < rules.accepted.Of(judged.freshnessKey).freshness) {
    return ReleaseVerdict::kOutdated;
  }
  if (signing::JudgeTime(judged.freshness.signedAt, judged.freshness.expires, rules.now, rules.skew) ==
      TimeVerdict::kExpired) {
    return ReleaseVerdict::kExpired;
  }
  return ReleaseVerdict::kAccepted;
}

}  // namespace

// Each record's time is raised under the key that signed it, with zero in the place of the other
// time.
signing::AcceptedTimes JudgedRelease::Taken() const {
  signing::AcceptedTimes times;
  times.Raise(manifestKey, {manifest.signedAt, 0});
  times.Raise(freshnessKey, {0, freshness.signedAt});
  return times;
}

JudgedRelease JudgeRelease(const ReleaseTexts& texts, const ReleaseRules& rules) {
  JudgedRelease judged;
  if (!texts.manifest || !ReadManifest(*texts.manifest, rules, judged)) {
    judged.verdict = ReleaseVerdict::kNotSigned;
  } else if (judged.manifest.channel != rules.channel) {
    judged.verdict = ReleaseVerdict::kOtherChannel;
  } else if (!texts.freshness || !ReadFreshness(*texts.freshness, *texts.manifest, rules, judged)) {
    judged.verdict = ReleaseVerdict::kNoFreshness;
  } else {
    judged.verdict = JudgeTimes(judged, rules);
  }
  return judged;
}

bool MayBeMidPublish(const JudgedRelease& judged) {
  return judged.verdict == ReleaseVerdict::kNoFreshness ||
         (judged.verdict == ReleaseVerdict::kNotSigned && judged.manifestUnfinished);
}

std::string RefusalText(const JudgedRelease& judged, const ReleaseRules& rules) {
  const auto time = [](std::int64_t seconds) { return std::to_string(seconds); };
  switch (judged.verdict) {
    case ReleaseVerdict::kKeyMalformed:
      return "the publisher keys this program was built with are not keys; every release is refused at";
    case ReleaseVerdict::kUnreachable: return "cannot fetch the signed records at";
    case ReleaseVerdict::kRootRefused: return "a root of trust that does not hold at";
    case ReleaseVerdict::kRootUnfinished: return "more root records than one run walks at";
    case ReleaseVerdict::kNotSigned: return "no release signed by a release key this program trusts at";
    case ReleaseVerdict::kNoFreshness:
      return "no freshness record (release.fresh) signed by a release key for this release.sig at";
    case ReleaseVerdict::kOtherChannel:
      return "a release for the channel \"" + judged.manifest.channel + "\" (this program follows \"" +
             std::string(rules.channel) + "\") at";
    case ReleaseVerdict::kFromFuture:
      return "a release signed at " + time(std::max(judged.manifest.signedAt, judged.freshness.signedAt)) +
             ", more than " + time(rules.skew) + " s after this computer's clock (" + time(rules.now) + ") at";
    case ReleaseVerdict::kOutdated: return "a release signed before the one accepted earlier at";
    case ReleaseVerdict::kExpired:
      return "a release whose freshness record expired at " + time(judged.freshness.expires) +
             " (this computer's clock: " + time(rules.now) + ", allowance " + time(rules.skew) + " s) at";
    case ReleaseVerdict::kAccepted: break;
  }
  // An accepted release has no refusal text: the empty string.
  return {};
}

}  // namespace engine
