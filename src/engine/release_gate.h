// The rules the signed records of a patch server tree must pass before anything the tree lists is
// used, for a patch session and for the region list alike: release.sig signed by a release key
// this program trusts, for the channel it follows; release.fresh signed by such a key for that
// very release.sig; neither signed further in the future than the clock skew allowance; neither
// signed before what this install accepted under the same key (a replayed release, or a server
// frozen in the past); and the freshness record not expired.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signing/freshness_record.h"
#include "signing/release_manifest.h"
#include "signing/trust_policy.h"

namespace engine {

enum class ReleaseVerdict {
  kAccepted,
  kKeyMalformed,  // the program's keys are no keys: every release is refused
  kUnreachable,   // a record could not be fetched (as opposed to: the server has none)
  kRootRefused,   // a root record fails the walk (too few signers, another version, malformed)
  kRootUnfinished,  // more root versions than one run walks: the next run goes on
  kNotSigned,     // release.sig missing, malformed, or signed by no release key this program trusts
  kNoFreshness,   // release.fresh missing, malformed, not signed so, or for another release.sig
  kOtherChannel,  // signed for another channel's launchers
  kFromFuture,    // signed further after this clock than the allowance
  kOutdated,      // signed before what this install accepted under the same key
  kExpired,       // the freshness record's expiry passed more than the allowance ago
};

// The two records as fetched; nullopt when the server had none.
struct ReleaseTexts {
  std::optional<std::string> manifest;
  std::optional<std::string> freshness;
};

struct ReleaseRules {
  std::span<const signing::PublicKey> keys;  // the release keys this program trusts now
  std::string_view channel;
  const signing::AcceptedTimes& accepted;
  std::int64_t now = 0;  // seconds since the epoch
  std::int64_t skew = signing::kDefaultClockSkew;
};

struct JudgedRelease {
  ReleaseVerdict verdict = ReleaseVerdict::kNotSigned;
  // Filled as far as the signatures held (a refused manifest names its channel); used only when
  // accepted.
  signing::Manifest manifest;
  signing::Freshness freshness;
  signing::PublicKey manifestKey{};
  signing::PublicKey freshnessKey{};
  // A freshness record signed by a release key for another release.sig than the one read (the
  // two fetched while a publish switched them): the hash of the one it vouches for.
  std::optional<signing::Digest> vouchedForOther;
  // release.sig was fetched but is no whole record under any key: a publish may be writing it
  // (an origin that writes files in place serves them half written for a moment).
  bool manifestUnfinished = false;

  // What the install remembers once it has taken the release: both times under their keys.
  signing::AcceptedTimes Taken() const;
};

JudgedRelease JudgeRelease(const ReleaseTexts& texts, const ReleaseRules& rules);
// The records as a publish leaves them for a moment (release.sig half written, or release.fresh
// not yet put in place after it): read again after a short pause, they may be whole. A reader
// waits at most kMidPublishWaits pauses of kMidPublishWaitMs for that.
bool MayBeMidPublish(const JudgedRelease& judged);
inline constexpr int kMidPublishWaits = 20;
inline constexpr std::uint32_t kMidPublishWaitMs = 250;
// What a refusal means, for a failure text that the record's address follows ("a release for the
// channel "beta" (this program follows "live") at").
std::string RefusalText(const JudgedRelease& judged, const ReleaseRules& rules);

}  // namespace engine
