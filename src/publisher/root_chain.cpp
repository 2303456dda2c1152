/*
 * Keeps a folder of numbered root records, N.root, as a chain that launchers walk from 1.root up
 * to the first missing number. Init writes version 1 and Rotate writes the newest version plus
 * one. Each reads the secret keys once, checks that enough of them are root keys of every version
 * they must satisfy, signs, and hands the text to WriteVersion, which stages it under a hidden
 * temporary name and renames it into place. Verify reads the whole run, judges each version
 * against the one before it, and with an anchor finds where launchers would start. The public
 * functions run the throwing internals through Guarded and return an Outcome.
 */
#include "publisher/root_chain.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "platform/path_text.h"
#include "publisher/key_files.h"
#include "publisher/publish_error.h"
#include "signing/field_text.h"
#include "signing/trust_policy.h"

namespace publisher {
namespace {

// Every version file is named by its decimal version followed by this suffix, as in 7.root; FileOf
// builds that form and VersionOfName reads it.
constexpr std::string_view kSuffix = ".root";

// The version a file name N.root names (no leading zero, at least 1).
std::optional<std::uint64_t> VersionOfName(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  // The part before the suffix must parse as a decimal bounded by INT64_MAX: "12.root" gives 12,
  // while "x.root" or "0.root" give nothing, so zero never counts as a version.
  const auto version = signing::ParseDecimal(name.substr(0, name.size() - kSuffix.size()), INT64_MAX);
  if (!version || *version == 0) return std::nullopt;
  return version;
}

std::set<std::uint64_t> VersionsIn(const platform::Path& folder) {
  std::set<std::uint64_t> versions;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
    // Names that are not versions, such as the ".N.root.tmp" temporaries, are skipped, and so are
    // directories that happen to carry a version name.
    if (const auto version = VersionOfName(entry.name); version && !entry.isDirectory) versions.insert(*version);
  }
  return versions;
}

// The versions launchers walk: 1, 2, ... up to the first one missing.
std::uint64_t ChainLength(const std::set<std::uint64_t>& versions) {
  std::uint64_t length = 0;
  while (versions.contains(length + 1)) ++length;
  return length;
}

platform::Path FileOf(const platform::Path& folder, std::uint64_t version) {
  return folder / platform::PathFromUtf8(std::to_string(version) + std::string(kSuffix));
}

signing::SignedRoot ReadRoot(const platform::Path& folder, std::uint64_t version) {
  const platform::Path file = FileOf(folder, version);
  const auto text = platform::ReadWholeFile(file);
  if (!text) throw PublishError(platform::PathToUtf8(file) + ": cannot be read");
  auto root = signing::ParseRootRecord(*text);
  if (!root) throw PublishError(platform::PathToUtf8(file) + ": not a root record");
  return std::move(*root);
}

// The secret keys of the files, each once.
std::vector<signing::SecretKey> ReadSigningKeys(const std::vector<std::string>& keyFiles) {
  std::vector<signing::SecretKey> keys;
  std::set<signing::PublicKey> seen;
  for (const std::string& file : keyFiles) {
    const signing::SecretKey key = ReadSecretKey(file);
    // Repeats are judged by public key, so two files holding one secret key are refused rather
    // than counted twice towards a threshold.
    if (!seen.insert(signing::PublicKeyOf(key)).second) throw PublishError(file + ": the same key given twice");
    keys.push_back(key);
  }
  return keys;
}

bool Holds(const std::vector<signing::PublicKey>& keys, const signing::SecretKey& key) {
  return std::find(keys.begin(), keys.end(), signing::PublicKeyOf(key)) != keys.end();
}

std::size_t CountOf(const std::vector<signing::PublicKey>& keys, const std::vector<signing::SecretKey>& secrets) {
  // Because ReadSigningKeys already refused repeats, each given key adds at most one to the count.
  return static_cast<std::size_t>(std::count_if(secrets.begin(), secrets.end(), [&](const auto& key) { return Holds(keys, key); }));
}

void RequireSigners(const signing::RootRecord& of, const std::vector<signing::SecretKey>& keys, const std::string& what) {
  const std::size_t count = CountOf(of.rootKeys, keys);
  // Example: with a threshold of 2 over keys A, B and C, giving only A and some outside key makes
  // count 1, which throws before anything is signed or written.
  if (count < of.threshold) {
    throw PublishError(std::to_string(count) + " of the keys given are root keys of " + what + ", which needs " +
                       std::to_string(of.threshold) + ": nothing written");
  }
}

// Writes version N without ever replacing a version that exists (see the crash story).
platform::Path WriteVersion(const platform::Path& folder, const signing::RootRecord& record, const std::string& text) {
  // Parsing the signed text first refuses a record launchers could not read, such as one over the
  // key limits, before the folder is even created.
  if (!signing::ParseRootRecord(text)) {
    throw PublishError("not a root record launchers read (at most " + std::to_string(signing::kMaxRootKeys) +
                       " root keys and " + std::to_string(signing::kMaxReleaseKeys) + " release keys): nothing written");
  }
  if (!platform::MakeDirectoryPath(folder)) throw PublishError(platform::PathToUtf8(folder) + ": cannot be created");
  const platform::Path file = FileOf(folder, record.version);
  // The temporary name starts with a dot and ends in .tmp, so VersionsIn never takes it for a
  // version; WriteFileReplacing overwrites one that a killed run left behind.
  const platform::Path temporary = folder / platform::PathFromUtf8("." + std::to_string(record.version) + ".root.tmp");
  if (!platform::WriteFileReplacing(temporary, text)) throw PublishError(platform::PathToUtf8(temporary) + ": cannot be written");
  // The final name appears only through this rename; when it fails, the temporary is erased so the
  // folder keeps only the versions it had.
  if (!platform::RenameFile(temporary, file)) {
    platform::EraseFile(temporary);
    throw PublishError(platform::PathToUtf8(file) + ": cannot be written (it exists, or the folder refuses it)");
  }
  return file;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

RootWritten Init(const platform::Path& folder, const signing::RootKeys& root, const std::vector<signing::PublicKey>& releaseKeys,
                 const std::vector<std::string>& keyFiles) {
  // Any version file at all refuses, even one outside the unbroken run, such as a lone 3.root.
  if (!VersionsIn(folder).empty()) throw PublishError(platform::PathToUtf8(folder) + ": holds a root of trust already");
  const signing::RootRecord record{1, Now(), root.threshold, root.keys, releaseKeys};
  const std::vector<signing::SecretKey> keys = ReadSigningKeys(keyFiles);
  // Version 1 has no earlier version, so every given key must be one of its own root keys, on top
  // of the threshold check that follows.
  for (const signing::SecretKey& key : keys) {
    if (!Holds(record.rootKeys, key)) throw PublishError("a key given is not one of the root keys: nothing written");
  }
  RequireSigners(record, keys, "version 1");
  return {WriteVersion(folder, record, signing::SignRootRecord(record, keys)), record};
}

signing::RootRecord NextRecord(const signing::RootRecord& newest, const RootChange& change) {
  // Starts from a copy of the newest record, so the fields the change leaves out carry over
  // unchanged; root keys and threshold are replaced together.
  signing::RootRecord next = newest;
  next.version = newest.version + 1;
  next.signedAt = Now();
  if (change.root) {
    next.rootKeys = change.root->keys;
    next.threshold = change.root->threshold;
  }
  if (change.releaseKeys) next.releaseKeys = *change.releaseKeys;
  return next;
}

RootWritten Rotate(const platform::Path& folder, const RootChange& change, const std::vector<std::string>& keyFiles) {
  const auto newest = NewestRoot(folder);
  if (!newest) throw PublishError(platform::PathToUtf8(folder) + ": no root of trust (patchctl root init makes one)");
  const signing::RootRecord next = NextRecord(*newest, change);
  const std::vector<signing::SecretKey> keys = ReadSigningKeys(keyFiles);
  for (const signing::SecretKey& key : keys) {
    // A key must belong to the old or the new root keys: a rotation that swaps keys needs old keys
    // for the old threshold and new keys for the new one, and one signing pass covers both.
    if (!Holds(newest->rootKeys, key) && !Holds(next.rootKeys, key)) {
      throw PublishError("a key given is a root key of neither version " + std::to_string(newest->version) + " nor " +
                         std::to_string(next.version) + ": nothing written");
    }
  }
  RequireSigners(*newest, keys, "version " + std::to_string(newest->version));
  RequireSigners(next, keys, "version " + std::to_string(next.version));
  const std::string text = signing::SignRootRecord(next, keys);
  // The signed text is judged the way launchers judge the next step of the chain before
  // WriteVersion runs, so a refused rotation leaves the folder untouched.
  if (signing::JudgeNextRoot(*newest, *signing::ParseRootRecord(text)) != signing::RootVerdict::kTrusted) {
    throw PublishError("version " + std::to_string(next.version) + " would not hold for launchers: nothing written");
  }
  return {WriteVersion(folder, next, text), next};
}

std::string RootVerdictText(signing::RootVerdict verdict) {
  // Callers never pass kTrusted; any verdict not named here, kNotByAnchor among them, takes the
  // last text.
  switch (verdict) {
    case signing::RootVerdict::kOtherVersion: return "carries another version than its name";
    case signing::RootVerdict::kTooFewPrevious: return "signed by too few root keys of the version before it";
    case signing::RootVerdict::kTooFewOwn: return "signed by too few of its own root keys";
    default: return "not signed by the root keys";
  }
}

// Where launchers built with the anchor start, as they look for it (or a problem).
void FindStart(RootChain& chain, const std::vector<signing::SignedRoot>& roots, const signing::RootKeys& anchor) {
  // Versions are tried from 1 upwards; the first one the anchor's keys signed decides the result,
  // trusted or refused, and later versions are not looked at.
  for (const signing::SignedRoot& root : roots) {
    const signing::RootVerdict verdict = signing::JudgeFirstRoot(anchor, root, root.record.version);
    if (verdict == signing::RootVerdict::kNotByAnchor) continue;
    if (verdict == signing::RootVerdict::kTrusted) chain.start = root.record.version;
    else chain.problems.push_back(signing::RootRecordName(root.record.version) + ": " + RootVerdictText(verdict));
    return;
  }
  chain.problems.push_back("no version is signed by a threshold of the given root keys: launchers built with them refuse "
                           "every release");
}

RootChain Verify(const platform::Path& folder, const std::optional<signing::RootKeys>& anchor) {
  RootChain chain;
  const std::set<std::uint64_t> versions = VersionsIn(folder);
  const std::uint64_t length = ChainLength(versions);
  // An empty folder, or one without 1.root, cannot be verified at all and throws instead of
  // reporting a problem.
  if (length == 0) throw PublishError(platform::PathToUtf8(folder) + ": no root of trust (no 1.root)");
  std::vector<signing::SignedRoot> roots;
  // Every version of the run is read before any is judged; an unreadable or unparsable file throws
  // from ReadRoot and ends the check.
  for (std::uint64_t version = 1; version <= length; ++version) roots.push_back(ReadRoot(folder, version));
  // Version 1 has nothing before it, so it is judged against its own root keys and threshold.
  const signing::RootKeys first{roots.front().record.rootKeys, roots.front().record.threshold};
  const signing::RootVerdict own = signing::JudgeFirstRoot(first, roots.front(), 1);
  if (own != signing::RootVerdict::kTrusted) chain.problems.push_back(signing::RootRecordName(1) + ": " + RootVerdictText(own));
  for (std::size_t i = 1; i < roots.size(); ++i) {
    const signing::RootVerdict verdict = signing::JudgeNextRoot(roots[i - 1].record, roots[i]);
    if (verdict != signing::RootVerdict::kTrusted) {
      // roots[i] holds version i + 1, which is why that is the name reported.
      chain.problems.push_back(signing::RootRecordName(i + 1) + ": " + RootVerdictText(verdict));
    }
  }
  for (const std::uint64_t version : versions) {
    // Example: versions {1, 2, 4} give a length of 2, so 4.root is reported here.
    if (version > length) chain.problems.push_back(signing::RootRecordName(version) + ": after a missing version; launchers never reach it");
  }
  if (anchor) FindStart(chain, roots, *anchor);
  for (const signing::SignedRoot& root : roots) chain.versions.push_back(root.record);
  return chain;
}

}  // namespace

Outcome<RootWritten> InitRoot(const platform::Path& folder, const signing::RootKeys& root,
                              const std::vector<signing::PublicKey>& releaseKeys,
                              const std::vector<std::string>& keyFiles) {
  return Guarded([&] { return Init(folder, root, releaseKeys, keyFiles); });
}

Outcome<RootWritten> RotateRoot(const platform::Path& folder, const RootChange& change,
                                const std::vector<std::string>& keyFiles) {
  return Guarded([&] { return Rotate(folder, change, keyFiles); });
}

Outcome<RootChain> VerifyRootChain(const platform::Path& folder, const std::optional<signing::RootKeys>& anchor) {
  return Guarded([&] { return Verify(folder, anchor); });
}

std::optional<signing::RootRecord> NewestRoot(const platform::Path& folder) {
  const std::uint64_t length = ChainLength(VersionsIn(folder));
  if (length == 0) return std::nullopt;
  // Reads the last version of the unbroken run, not the highest number present: {1, 2, 4} gives
  // version 2.
  return ReadRoot(folder, length).record;
}

}  // namespace publisher
