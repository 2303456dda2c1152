// root/N.root: the root of trust of a patch server tree, version N (1, 2, ...). Root keys, kept
// offline, name the release keys that sign release.sig and release.fresh; each new version is
// signed by a threshold of the previous version's root keys and a threshold of its own, so a
// launcher that trusts one version can walk to the next, and no single key, lost or stolen,
// decides alone. Every version stays on the server. Text, one field a line:
//   autopatch-root 1
//   version N
//   signed-at SECONDS
//   threshold K                  (1 to the number of root keys)
//   root-key BASE64              (one a line, each once)
//   release-key BASE64           (one a line, each once)
//   signature KEY SIGNATURE      (one a line, each key once; Ed25519 over every byte before the
//                                 first signature line)
// Parsing is strict, as for release.sig; which signatures count is the trust policy's to say.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signing/record_text.h"

namespace signing {

inline constexpr char kRootFolder[] = "root";
inline constexpr std::size_t kMaxRootBytes = 64u << 10;
inline constexpr std::size_t kMaxRootKeys = 64;
inline constexpr std::size_t kMaxReleaseKeys = 16;

// "root/N.root", as a launcher fetches it.
std::string RootRecordName(std::uint64_t version);

struct RootRecord {
  std::uint64_t version = 0;
  std::int64_t signedAt = 0;
  std::uint32_t threshold = 1;  // root keys that must sign this version and the next
  std::vector<PublicKey> rootKeys;
  std::vector<PublicKey> releaseKeys;

  bool operator==(const RootRecord&) const = default;
  bool NamesReleaseKey(const PublicKey& key) const;
};

struct SignedRoot {
  RootRecord record;
  std::string body;  // the bytes the signatures are over
  std::vector<std::pair<PublicKey, Signature>> signatures;
};

// The body alone (no signature lines), and its strict reading (nothing may follow it).
std::string RootBody(const RootRecord& record);
std::optional<RootRecord> ParseRootBody(std::string_view body);

// The record signed by each of the keys, in their order.
std::string SignRootRecord(const RootRecord& record, std::span<const SecretKey> keys);
// The record and its signatures as written; nullopt for anything that is not exactly the format.
// Signatures are not checked here.
std::optional<SignedRoot> ParseRootRecord(std::string_view text);
// How many of the keys signed the body with a signature that holds (each key counts once).
std::size_t CountSigners(const SignedRoot& root, std::span<const PublicKey> keys);

}  // namespace signing
