// release.sig: the publisher's signed list of every file a launcher fetches from a patch server
// tree, with each file's size and BLAKE2b-256 hash, the newest version of patchinfo.pfo and the
// signing time, signed with Ed25519. Text, one field per line:
//   autopatch-release-manifest 1
//   signed-at SECONDS
//   version U32
//   channel NAME                (only for a channel other than "live"; see below)
//   file SIZE HEX64 NAME        (one line per file; NAME as the launcher fetches it, UTF-8)
//   signature BASE64            (Ed25519 over every byte before this line)
// A launcher reads it from an untrusted server, so parsing is strict: anything else is refused.
// A manifest without a channel line is for the live channel: every manifest signed before there
// were channels was one, and a launcher that predates channels refuses the line, so live
// manifests stay readable by every launcher and no older launcher takes another channel's tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "signing/field_text.h"
#include "signing/record_text.h"

namespace signing {

inline constexpr char kManifestName[] = "release.sig";
inline constexpr char kLiveChannel[] = "live";

// A channel name: 1 to 32 of a-z, 0-9, '.', '_' and '-'.
bool IsValidChannel(std::string_view name);

struct ManifestFile {
  std::string name;
  std::uint64_t size = 0;
  Digest hash{};
};

struct Manifest {
  std::int64_t signedAt = 0;  // seconds since the epoch
  std::uint32_t version = 0;  // the newest version patchinfo.pfo lists
  std::string channel = kLiveChannel;  // the launchers this tree is for
  std::vector<ManifestFile> files;

  const ManifestFile* Find(std::string_view name) const;
};

// The signed text of a manifest.
std::string SignManifest(const Manifest& manifest, const SecretKey& key);

// Checks the signature first, then parses; the manifest only when valid.
RecordCheck VerifyManifest(std::string_view text, const PublicKey& key, Manifest& manifest);

// Size and hash of a file, read in chunks; nullopt when it cannot be read.
struct FileDigest {
  std::uint64_t size = 0;
  Digest hash{};
};
std::optional<FileDigest> DigestFile(const platform::Path& path);

// The same digest made piece by piece, as a file's bytes pass by.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Restart();  // forgets every byte given so far
  void Add(const void* data, std::size_t size);
  // Adds the first `bytes` bytes of the file; false when it has fewer or cannot be read.
  bool AddFromFile(const platform::Path& path, std::uint64_t bytes);
  // Size and hash of the bytes given since the last restart; the hasher starts again after it.
  FileDigest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// True when the file has the size and hash the manifest lists under name (false when the
// manifest does not list it).
bool FileMatches(const Manifest& manifest, std::string_view name, const platform::Path& file);
// The same for a digest made before.
bool DigestMatches(const Manifest& manifest, std::string_view name, const FileDigest& digest);

// A publish puts the small lists in place one after the other, so for a moment the served lists
// may belong to two releases. Each list is therefore also served, written once and never changed,
// under a name given by its hash ("byhash/" and the hash in hex): a launcher that finds a list with
// other bytes than the manifest it read names takes that copy instead, and so one whole release.
inline constexpr char kHashCopyFolder[] = "byhash/";
std::string HashCopyName(const Digest& hash);

}  // namespace signing
