// The trust decisions, each a rule without side effects, the clock a parameter:
// - which root: a launcher that remembers none trusts the first root/N.root that a threshold of
//   its built-in root keys signed, and a threshold of the record's own keys; from a root it
//   trusts, only the next version, signed by a threshold of the trusted root's keys and a
//   threshold of its own. Never an older one.
// - which key: a release record counts when a release key of the trusted root signed it.
// - expired or not: a record signed more than the clock skew allowance after now comes from the
//   future and is neither taken nor remembered; one whose expiry lies more than the allowance
//   before now has expired.
// - what is remembered belongs to the key that vouched for it: the times a key made a launcher
//   remember are forgotten once the trusted root no longer names that key.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "signing/root_record.h"
#include "signing/trust_anchor.h"

namespace signing {

// How far a player's clock (or a signer's) may be off: a day covers a clock set to the wrong
// time zone.
inline constexpr std::int64_t kDefaultClockSkew = 24 * 3600;
// How long a release's freshness record holds unless the publisher says otherwise.
inline constexpr std::int64_t kDefaultExpiry = 30 * 24 * 3600;
// Root versions a launcher walks in one run at most; a launcher further behind goes on next run.
inline constexpr std::uint64_t kMaxRootSteps = 32;
// Root versions a launcher that trusts none yet looks through for the first one its built-in keys
// signed: a launcher built after many rotations starts far along, and nothing marks where.
inline constexpr std::uint64_t kMaxRootSearch = 256;

enum class RootVerdict {
  kTrusted,
  kNotByAnchor,       // (first root) the built-in keys did not sign it: not this launcher's start
  kOtherVersion,      // it carries another version than its name says (an older one: back)
  kTooFewPrevious,    // too few keys of the trusted root signed it
  kTooFewOwn,         // too few of its own keys signed it
};
// root/version.root for a launcher that trusts no root yet.
RootVerdict JudgeFirstRoot(const RootKeys& anchor, const SignedRoot& root, std::uint64_t version);
// root/(trusted.version + 1).root for a launcher that trusts `trusted`.
RootVerdict JudgeNextRoot(const RootRecord& trusted, const SignedRoot& next);

enum class TimeVerdict { kCurrent, kFromFuture, kExpired };
// A record signed at signedAt that holds until expires (none: never expires), read at now.
TimeVerdict JudgeTime(std::int64_t signedAt, std::optional<std::int64_t> expires, std::int64_t now, std::int64_t skew);

// The first of the keys that signed a record, as `signedBy` tells.
std::optional<PublicKey> SignerAmong(std::span<const PublicKey> keys,
                                     const std::function<bool(const PublicKey&)>& signedBy);

// The signing times a launcher took under each release key, of release.sig and release.fresh.
struct AcceptedTime {
  std::int64_t release = 0;
  std::int64_t freshness = 0;
  bool operator==(const AcceptedTime&) const = default;
};

class AcceptedTimes {
 public:
  AcceptedTime Of(const PublicKey& key) const;
  // Each time of the key to the later of the two.
  void Raise(const PublicKey& key, const AcceptedTime& time);
  void Raise(const AcceptedTimes& other);
  // Forgets every key but these.
  void KeepOnly(std::span<const PublicKey> keys);
  const std::map<PublicKey, AcceptedTime>& All() const { return times_; }
  bool operator==(const AcceptedTimes&) const = default;

 private:
  std::map<PublicKey, AcceptedTime> times_;
};

}  // namespace signing
