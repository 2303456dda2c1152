#include "publisher/release.h"

#include <memory>
#include <optional>

#include "engine/launcher_version.h"
#include "platform/directory_lock.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/key_files.h"
#include "publisher/patch_records.h"
#include "publisher/publish_error.h"
#include "publisher/release_checks.h"
#include "publisher/release_deltas.h"
#include "publisher/release_downloads.h"
#include "publisher/release_files.h"
#include "publisher/release_names.h"
#include "publisher/release_old_deltas.h"
#include "publisher/release_staging.h"
#include "publisher/release_versions.h"
#include "publisher/tree_diff.h"
#include "publisher/tree_manifest.h"
#include "publisher/version_text.h"

namespace publisher {
namespace {

constexpr const char* kPatchInfoName = "patchinfo.pfo";
constexpr const char* kPatchVersionName = "patchver.ini";

platform::Path ServerFolder(const std::string& server) {
  const platform::Path folder = platform::PathFromUtf8(server);
  if (!platform::IsDirectory(folder)) throw PublishError(server + ": not a folder");
  return folder;
}

std::optional<signing::SecretKey> SigningKey(const std::string& keyFile) {
  if (keyFile.empty()) return std::nullopt;
  return ReadSecretKey(keyFile);
}

WriteProgress ProgressOf(IPublisherListener& listener) {
  return [&listener](std::uint64_t bytes) { listener.OnProgress(bytes); };
}

TreeDiff Compare(const platform::Path& oldGame, const std::string& newGame, IPublisherListener& listener) {
  listener.OnPhase("comparing", 0);
  TreeDiff diff = CompareTrees(oldGame, platform::PathFromUtf8(newGame), ProgressOf(listener));
  listener.OnPhaseEnd();
  return diff;
}

void WarnDeleted(const TreeDiff& diff, IPublisherListener& listener) {
  for (const std::string& path : diff.deletedFiles) {
    listener.OnWarning("deleted in the new game, cannot be removed by a patch: " + path);
  }
  for (const std::string& name : diff.deletedEntries) {
    listener.OnWarning("deleted from the new data pack, cannot be removed by a patch: " + name);
  }
}

// A tree without patchver.ini gets one that names this launcher and its own version, so that
// launchers fetch patchinfo.pfo and start no self-update.
void StagePatchVersionFile(StagedRelease& staging, const std::string& launcherName) {
  const std::string text = "[PatExeName]\r\nPatExeVer=" + launcherName + "\r\n[PatchExeInfo]\r\nPatExeVer=" +
                           platform::WideToUtf8(engine::LocalPatcherVersion().Text()) + "\r\n";
  if (!platform::WriteWholeFile(staging.PathOf(kPatchVersionName), text)) {
    throw PublishError(std::string(kPatchVersionName) + ": cannot be staged");
  }
}

// The index goes into the tree once it has lines or the tree had one, and only as text that
// reads back as itself.
void StageDeltaIndex(StagedRelease& staging, const platform::Path& server, const delta::DeltaIndex& index) {
  if (index.items.empty() && !platform::FileExists(ServedPath(server, delta::kIndexName))) return;
  const std::string text = delta::FormatDeltaIndex(index);
  const delta::IndexParse check = delta::ParseDeltaIndex(text);
  if (!check.ok() || check.index != index) throw PublishError(std::string(delta::kIndexName) + ": " + check.error);
  staging.StageBytes(delta::kIndexName, text);
}

// The delta files of this release, which lie in its own folder under delta/.
std::vector<delta::IndexDelta> DeltasOfRelease(const delta::DeltaIndex& index, std::uint32_t newVersion) {
  std::vector<delta::IndexDelta> made;
  for (const delta::IndexDelta& d : index.deltas) {
    if (d.deltaName.starts_with("delta/" + VersionDots(newVersion) + "/")) made.push_back(d);
  }
  return made;
}

// One run of a release, its steps in the order they must happen.
class ReleaseRun {
 public:
  ReleaseRun(const ReleaseRequest& request, IPublisherListener& listener) : request_(request), listener_(listener) {}

  ReleasePlan Run() {
    Prepare();
    const TreeDiff diff = Compare(earlier_.front().root, request_.newGame, listener_);
    WarnDeleted(diff, listener_);
    plan_.deletedFiles = diff.deletedFiles;
    plan_.deletedEntries = diff.deletedEntries;
    plan_.changed = !diff.empty();
    if (plan_.changed) Write(diff);
    return std::move(plan_);
  }

 private:
  // Holds the tree (finishing an interrupted release first), and settles the key and the versions.
  void Prepare() {
    server_ = ServerFolder(request_.server);
    if (!request_.dryRun) held_ = HoldAndRecover(server_, listener_);
    key_ = SigningKey(request_.signKey);
    info_ = LoadPublished(server_);
    plan_.newVersion = NewVersion(request_.version, request_.newGame, info_);
    earlier_ = EarlierGames(request_.oldGames, info_, plan_.newVersion);
    plan_.oldVersion = earlier_.front().version;
  }

  void Write(const TreeDiff& diff) {
    const std::string zipName = "pack-" + VersionDots(plan_.newVersion) + ".zip";
    CheckNames(diff, zipName);
    std::unique_ptr<StagedRelease> staging = request_.dryRun ? nullptr : std::make_unique<StagedRelease>(server_);
    plan_.files = MakeFiles(platform::PathFromUtf8(request_.newGame), diff, zipName, staging.get(), listener_);
    CheckSizes(plan_.files);
    const delta::DeltaIndex index = MakeDeltas(diff, zipName, staging.get());
    plan_.oldDeltas = OldDeltas(server_, index);
    ExtendRecords(info_, plan_.oldVersion, plan_.newVersion, plan_.files);
    plan_.patchVersionFileWritten = !platform::FileExists(server_ / kPatchVersionName);
    if (staging) PutInPlace(*staging, index);
    plan_.deltas = DeltasOfRelease(index, plan_.newVersion);
    plan_.downloads = Downloads(info_, plan_.newVersion, index, earlier_);
    plan_.signedTree = staging && key_;
  }

  // What the deltas stand in for: each plain file (MakeFiles keeps their order), then the archive.
  DeltaRequest DeltaRequestOf(const TreeDiff& diff, const std::string& zipName) const {
    DeltaRequest request{earlier_, platform::PathFromUtf8(request_.newGame), {}, {}, {}, VersionDots(plan_.newVersion)};
    for (std::size_t i = 0; i < diff.files.size(); ++i) {
      request.files.push_back({plan_.files[i].name, diff.files[i].path, plan_.files[i].size});
    }
    if (!diff.entries.empty()) {
      request.archiveItem = zipName;
      request.entries = diff.entries;
    }
    return request;
  }

  // This release's deltas, merged into the tree's index.
  delta::DeltaIndex MakeDeltas(const TreeDiff& diff, const std::string& zipName, StagedRelease* staging) {
    std::uint64_t total = 0;
    for (const ChangedFile& file : diff.files) total += file.size;
    for (const ChangedEntry& entry : diff.entries) total += entry.size;
    std::vector<std::string> items;
    for (const PatchFile& file : plan_.files) items.push_back(file.name);
    listener_.OnPhase("making deltas", total);
    const delta::DeltaIndex made = MakeReleaseDeltas(DeltaRequestOf(diff, zipName), staging, ProgressOf(listener_));
    listener_.OnPhaseEnd();
    return MergeIntoTreeIndex(server_, made, items);
  }

  // Stages the control files beside the patch files, signs the tree as it will be, and only then
  // puts all of it in place: a release that cannot be signed leaves the served tree as it was.
  // The old deltas go once the index that no longer names them is in place.
  void PutInPlace(StagedRelease& staging, const delta::DeltaIndex& index) {
    StageDeltaIndex(staging, server_, index);
    if (plan_.patchVersionFileWritten) StagePatchVersionFile(staging, request_.launcherName);
    staging.StageBytes(kPatchInfoName, info_.Serialize());
    if (key_) StageManifest(staging);
    staging.Commit();
    if (!key_ && platform::FileExists(server_ / signing::kManifestName)) {
      listener_.OnWarning(std::string(signing::kManifestName) +
                          " no longer matches the tree: sign it (patchctl sign) before it goes live");
    }
    RemoveOldDeltaFiles();
  }

  void StageManifest(StagedRelease& staging) {
    const TreeLookup where = [&](const std::string& name) {
      return staging.Staged(name).value_or(ServedPath(server_, name));
    };
    signing::Manifest manifest;
    staging.StageBytes(signing::kManifestName, SignTree(server_, where, *key_, request_.channel, manifest));
  }

  void RemoveOldDeltaFiles() {
    for (const std::string& name : RemoveOldDeltas(server_, plan_.oldDeltas)) {
      listener_.OnWarning(name + ": an old delta the index no longer names, cannot be removed");
      std::erase(plan_.oldDeltas, name);
    }
  }

  const ReleaseRequest& request_;
  IPublisherListener& listener_;
  platform::Path server_;
  std::unique_ptr<platform::DirectoryLock> held_;
  std::optional<signing::SecretKey> key_;
  engine::PatchInfoFile info_;
  std::vector<EarlierGame> earlier_;
  ReleasePlan plan_;
};

}  // namespace

Outcome<ReleasePlan> Release(const ReleaseRequest& request, IPublisherListener& listener) {
  return Guarded([&] { return ReleaseRun(request, listener).Run(); });
}

}  // namespace publisher
