// release.fresh: the freshness record of a patch server tree, beside its release.sig. A release
// key signs it with the time it was signed, the time it expires and the BLAKE2b-256 of the
// release.sig it vouches for, so that a tree nobody signed again for a while (a mirror or a
// server frozen in the past) stops being taken for the current one; patchctl refresh signs a new
// one without touching the release. Launchers that predate it never fetch it. Text, one field a
// line:
//   autopatch-freshness 1
//   signed-at SECONDS
//   expires SECONDS              (after signed-at)
//   release HEX64                (BLAKE2b-256 of release.sig, byte for byte as served)
//   signature BASE64             (Ed25519 over every byte before this line)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "signing/record_text.h"

namespace signing {

inline constexpr char kFreshnessName[] = "release.fresh";
// Far more than the record's few lines.
inline constexpr std::size_t kMaxFreshnessBytes = 4096;

struct Freshness {
  std::int64_t signedAt = 0;  // seconds since the epoch
  std::int64_t expires = 0;
  Digest release{};  // of the release.sig this record vouches for

  bool operator==(const Freshness&) const = default;
};

std::string SignFreshness(const Freshness& freshness, const SecretKey& key);
// Checks the signature first, then parses; the record only when valid.
RecordCheck VerifyFreshness(std::string_view text, const PublicKey& key, Freshness& freshness);

}  // namespace signing
