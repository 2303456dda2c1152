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

// The patch files every record lists (a file of no bytes is never fetched), and the newest version.
void AddPatchFiles(const platform::Path& root, const TreeLookup& where, TreeFiles& files) {
  engine::PatchInfoFile info;
  if (info.Load(where("patchinfo.pfo")) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw PublishError(platform::PathToUtf8(root / "patchinfo.pfo") + ": damaged");
  }
  files.problems = RecordProblems(info);
  for (const auto& record : info.records) {
    files.version = std::max(files.version, record->version);
    for (const auto& item : record->items) {
      if (item->size > 0 && engine::IsSafeItemName(item->name)) AddName(files, platform::AnsiToUtf8(item->name));
    }
  }
}

// The published patcher named by patchver.ini, when the tree holds it.
void AddPatcher(const TreeLookup& where, TreeFiles& files) {
  const std::string name = platform::WideToUtf8(
      platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", where("patchver.ini"), 2048));
  if (!name.empty() && engine::IsSafeItemName(name) && platform::KindOf(where(name)) != platform::EntryKind::kMissing) {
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
}

std::string ProblemList(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// The signing time of the tree's release.sig when this key signed it.
std::optional<std::int64_t> SignedAt(const platform::Path& root, const signing::PublicKey& key) {
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  signing::Manifest manifest;
  if (!text || signing::VerifyManifest(*text, key, manifest) != signing::ManifestCheck::kValid) return std::nullopt;
  return manifest.signedAt;
}

// Launchers accept only manifests signed later than the one they last accepted: a clock gone
// backwards would make a new release look older than the one it replaces.
void CheckClock(const platform::Path& root, const signing::SecretKey& key, std::int64_t now) {
  const auto previous = SignedAt(root, signing::PublicKeyOf(key));
  if (previous && *previous > now) {
    throw PublishError(std::string(signing::kManifestName) + " was signed at " + std::to_string(*previous) +
                       ", later than this clock (" + std::to_string(now) +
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

std::string SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                     const std::string& channel, signing::Manifest& manifest) {
  const TreeFiles files = FilesToSign(root, where);
  if (!files.problems.empty()) throw PublishError(ProblemList(files.problems) + "; nothing signed");
  manifest = {};
  manifest.signedAt = static_cast<std::int64_t>(std::time(nullptr));
  CheckClock(root, key, manifest.signedAt);
  manifest.version = files.version;
  manifest.channel = channel;
  for (const std::string& name : files.names) manifest.files.push_back(SignedFile(root, where, name));
  return signing::SignManifest(manifest, key);
}

TreeLookup ServedFiles(const platform::Path& root) {
  return [root](const std::string& name) { return ServedPath(root, name); };
}

}  // namespace publisher
