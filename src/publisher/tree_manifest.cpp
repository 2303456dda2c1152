#include "publisher/tree_manifest.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "publisher/publish_error.h"
#include "publisher/release_names.h"
#include "publisher/root_chain.h"
#include "signing/freshness_record.h"
#include "store/install_record.h"
#include "store/store_layout.h"

namespace publisher {
namespace {

constexpr const char* kRegionListName = "download/patchone2.ini";

void AddName(TreeFiles& files, const std::string& name) {
  if (std::find(files.names.begin(), files.names.end(), name) == files.names.end()) files.names.push_back(name);
}

void AddProblems(TreeFiles& files, std::vector<std::string> problems) {
  for (std::string& problem : problems) files.problems.push_back(std::move(problem));
}

// The control files every tree has: a launcher fetches them first.
void AddControlFiles(const platform::Path& root, const TreeLookup& where, TreeFiles& files) {
  for (const char* name : {"patchver.ini", "patchinfo.pfo"}) {
    if (platform::KindOf(where(name)) == platform::EntryKind::kMissing) {
      throw PublishError(platform::PathToUtf8(root / platform::PathFromUtf8(name)) + ": missing");
    }
    AddName(files, name);
  }
}

// The install record of every published version the tree holds one for: a player checks and
// mends a game only with one the manifest covers. One a player would refuse is a problem.
void AddInstallRecords(const engine::PatchInfoFile& info, const TreeLookup& where, TreeFiles& files) {
  for (const auto& record : info.records) {
    const std::string name = store::RecordName(record->version);
    if (platform::KindOf(where(name)) == platform::EntryKind::kMissing) continue;
    const auto text = platform::ReadWholeFile(where(name));
    const store::RecordParse parsed = text ? store::ParseInstallRecord(*text) : store::RecordParse{{}, "cannot be read"};
    if (!parsed.ok()) files.problems.push_back(name + ": " + parsed.error);
    else if (parsed.record.version != record->version) files.problems.push_back(name + ": the record of another version");
    AddName(files, name);
  }
}

// The patch files every record lists (a file of no bytes is never fetched), and the newest version.
void AddPatchFiles(const platform::Path& root, const TreeLookup& where, TreeFiles& files) {
  engine::PatchInfoFile info;
  if (info.Load(where("patchinfo.pfo")) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw PublishError(platform::PathToUtf8(root / "patchinfo.pfo") + ": damaged");
  }
  files.problems = RecordNameProblems(info);
  for (const auto& record : info.records) {
    files.version = std::max(files.version, record->version);
    for (const auto& item : record->items) {
      if (item->size > 0 && !JudgeServedName(item->WideName())) AddName(files, platform::AnsiToUtf8(item->name));
    }
  }
  AddInstallRecords(info, where, files);
}

// The published patcher named by patchver.ini, when the tree holds it.
void AddPatcher(const TreeLookup& where, TreeFiles& files) {
  const std::string name = platform::WideToUtf8(
      platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", where("patchver.ini"), 2048));
  if (!name.empty() && !JudgeServedName(platform::Utf8ToWide(name)) &&
      platform::KindOf(where(name)) != platform::EntryKind::kMissing) {
    AddName(files, name);
  }
}

// The delta index and every delta it names, when the tree has one: a launcher with the key uses
// no delta the manifest does not cover. A malformed index is not signed.
void AddDeltas(const TreeLookup& where, TreeFiles& files) {
  const platform::Path file = where(delta::kIndexName);
  if (platform::KindOf(file) == platform::EntryKind::kMissing) return;
  const auto text = platform::ReadWholeFile(file);
  const delta::IndexParse parsed = text ? delta::ParseDeltaIndex(*text) : delta::IndexParse{};
  if (!text || !parsed.ok()) {
    files.problems.push_back(std::string(delta::kIndexName) + ": " + (text ? parsed.error : "cannot be read"));
    return;
  }
  AddName(files, delta::kIndexName);
  for (const delta::IndexDelta& entry : parsed.index.deltas) AddName(files, entry.deltaName);
  AddProblems(files, DeltaIndexNameProblems(parsed.index));
}

// The signing time of the tree's release.sig when this key signed it.
std::optional<std::int64_t> SignedAt(const platform::Path& root, const signing::PublicKey& key) {
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  signing::Manifest manifest;
  if (!text || signing::VerifyManifest(*text, key, manifest) != signing::RecordCheck::kValid) return std::nullopt;
  return manifest.signedAt;
}

// Launchers accept only manifests signed later than the one they last accepted: a clock gone
// backwards would make a new release look older than the one it replaces.
void CheckClock(const platform::Path& root, const signing::SecretKey& key, std::int64_t signedAt) {
  const auto previous = SignedAt(root, signing::PublicKeyOf(key));
  if (previous && *previous > signedAt) {
    throw PublishError(std::string(signing::kManifestName) + " was signed at " + std::to_string(*previous) +
                       ", later than this signing time (" + std::to_string(signedAt) +
                       "): launchers would take the new release for an older one; set the clock right");
  }
}

signing::ManifestFile SignedFile(const platform::Path& root, const TreeLookup& where, const std::string& name) {
  const auto digest = signing::DigestFile(where(name));
  if (!digest) {
    throw PublishError(platform::PathToUtf8(root / platform::PathFromUtf8(name)) + ": missing or unreadable; nothing signed");
  }
  return {name, digest->size, digest->hash};
}

}  // namespace

TreeFiles FilesToSign(const platform::Path& root, const TreeLookup& where) {
  TreeFiles files;
  AddControlFiles(root, where, files);
  AddPatchFiles(root, where, files);
  AddPatcher(where, files);
  if (platform::FileExists(where(kRegionListName))) AddName(files, kRegionListName);
  AddDeltas(where, files);
  AddProblems(files, PatcherProblems(where));
  AddProblems(files, ServedFileProblems(root, files.names, where));
  return files;
}

std::int64_t SigningTime(std::optional<std::int64_t> asked) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (!asked) return now;
  if (*asked < 0) throw PublishError("a signing time before 1970 is none; nothing signed");
  if (signing::JudgeTime(*asked, std::nullopt, now, signing::kDefaultClockSkew) == signing::TimeVerdict::kFromFuture) {
    throw PublishError("the signing time " + std::to_string(*asked) + " is more than " +
                       std::to_string(signing::kDefaultClockSkew) + " s after this clock (" + std::to_string(now) +
                       "): launchers refuse such a release; nothing signed");
  }
  return *asked;
}

void CheckReleaseKeyOfRoot(const platform::Path& root, const signing::PublicKey& key) {
  const auto newest = NewestRoot(root / signing::kRootFolder);
  if (newest && !newest->NamesReleaseKey(key)) {
    throw PublishError("the key is not a release key of " + signing::RootRecordName(newest->version) +
                       ": launchers that know the root of trust would refuse the tree (patchctl root "
                       "rotate-release-key names a new one); nothing signed");
  }
}

std::string SignFreshnessOf(const std::string& manifest, const signing::SecretKey& key, const SigningTimes& times) {
  if (times.expiresAfter <= 0 || times.expiresAfter > INT64_MAX - times.signedAt) {
    throw PublishError("an expiry of " + std::to_string(times.expiresAfter) + " s after signing is none; nothing signed");
  }
  const signing::Freshness freshness{times.signedAt, times.signedAt + times.expiresAfter, signing::DigestOfBytes(manifest)};
  return signing::SignFreshness(freshness, key);
}

SignedRecords SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                       const std::string& channel, const SigningTimes& times, signing::Manifest& manifest) {
  const TreeFiles files = FilesToSign(root, where);
  if (!files.problems.empty()) {
    const std::size_t count = files.problems.size();
    throw PublishError(RefusalText(std::to_string(count) + (count == 1 ? " problem" : " problems") +
                                       " that launchers would refuse or fail on; nothing signed",
                                   files.problems));
  }
  CheckReleaseKeyOfRoot(root, signing::PublicKeyOf(key));
  manifest = {};
  manifest.signedAt = times.signedAt;
  CheckClock(root, key, manifest.signedAt);
  manifest.version = files.version;
  manifest.channel = channel;
  for (const std::string& name : files.names) manifest.files.push_back(SignedFile(root, where, name));
  SignedRecords records{signing::SignManifest(manifest, key), {}};
  records.freshness = SignFreshnessOf(records.manifest, key, times);
  return records;
}

TreeLookup ServedFiles(const platform::Path& root) {
  return [root](const std::string& name) { return ServedPath(root, name); };
}

}  // namespace publisher
