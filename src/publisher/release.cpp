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
#include "publisher/release_store.h"
#include "publisher/release_versions.h"
#include "publisher/tree_diff.h"
#include "publisher/tree_manifest.h"
#include "publisher/version_text.h"
#include "signing/freshness_record.h"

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
// reads back as itself and names nothing players refuse.
void StageDeltaIndex(StagedRelease& staging, const platform::Path& server, const delta::DeltaIndex& index) {
  if (index.items.empty() && !platform::FileExists(ServedPath(server, delta::kIndexName))) return;
  const std::vector<std::string> problems = DeltaIndexNameProblems(index);
  if (!problems.empty()) throw PublishError(NameRefusal(std::string(delta::kIndexName), problems, "nothing was written"));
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

// The archive of the changed pack entries.
std::string ArchiveItem(std::uint32_t newVersion) { return "pack-" + VersionDots(newVersion) + ".zip"; }

// Every name of the new game, changed or not, before anything is written.
void CheckGameNames(const std::string& newGame, const GameNames& names, const std::string& archiveItem) {
  const std::vector<std::string> problems = GameNameProblems(names, archiveItem);
  if (!problems.empty()) throw PublishError(NameRefusal(newGame, problems, "nothing was written"));
}

std::unique_ptr<engine::CPatchInfo> EmptyRecord(std::uint32_t version) {
  auto record = std::make_unique<engine::CPatchInfo>();
  record->version = version;
  return record;
}

// One run of a release, its steps in the order they must happen.
class ReleaseRun {
 public:
  ReleaseRun(const ReleaseRequest& request, IPublisherListener& listener) : request_(request), listener_(listener) {}

  ReleasePlan Run() {
    if (request_.oldGames.empty()) return RunFirst();
    Prepare();
    const TreeDiff diff = Compare(earlier_.front().root, request_.newGame, listener_);
    CheckGameNames(request_.newGame, diff.newNames, ArchiveItem(plan_.newVersion));
    WarnDeleted(diff, listener_);
    plan_.deletedFiles = diff.deletedFiles;
    plan_.deletedEntries = diff.deletedEntries;
    plan_.changed = !diff.empty();
    if (plan_.changed) Write(diff);
    return std::move(plan_);
  }

 private:
  // Without an earlier game: the version's store, and a patchinfo.pfo that names it (with no
  // files) in a tree that publishes nothing yet, so that launchers of that version see a current
  // game and installers find the newest version. A version the tree publishes gets its store only.
  ReleasePlan RunFirst() {
    Hold();
    CheckGameNames(request_.newGame, NamesOfGame(request_.newGame), ArchiveItem(plan_.newVersion));
    plan_.firstRelease = true;
    const bool published = IsPublishedVersion(info_, plan_.newVersion);
    if (!published && !info_.records.empty()) {
      throw PublishError("the server tree publishes versions already: give the game of its newest one with --old");
    }
    plan_.oldVersion = plan_.newVersion;
    plan_.changed = true;
    if (!published) info_.records.push_back(EmptyRecord(plan_.newVersion));
    plan_.patchVersionFileWritten = !published && !platform::FileExists(server_ / kPatchVersionName);
    std::unique_ptr<StagedRelease> staging = request_.dryRun ? nullptr : std::make_unique<StagedRelease>(server_);
    plan_.store = StageStore(server_, StoreRequestOf(), staging.get(), listener_);
    if (staging) PutInPlace(*staging, std::nullopt, !published);
    plan_.signedTree = staging && key_;
    return std::move(plan_);
  }

  // Holds the tree (finishing an interrupted release first), and settles the key and the new
  // version.
  void Hold() {
    server_ = ServerFolder(request_.server);
    if (!request_.dryRun) held_ = HoldAndRecover(server_, listener_);
    key_ = SigningKey(request_.signKey);
    info_ = LoadPublished(server_);
    plan_.newVersion = request_.oldGames.empty() ? GivenGameVersion(request_.version, request_.newGame)
                                                 : NewVersion(request_.version, request_.newGame, info_);
  }

  // ... and the earlier games with their versions.
  void Prepare() {
    Hold();
    earlier_ = EarlierGames(request_.oldGames, info_, plan_.newVersion);
    plan_.oldVersion = earlier_.front().version;
  }

  void Write(const TreeDiff& diff) {
    const std::string zipName = ArchiveItem(plan_.newVersion);
    std::unique_ptr<StagedRelease> staging = request_.dryRun ? nullptr : std::make_unique<StagedRelease>(server_);
    plan_.files = MakeFiles(platform::PathFromUtf8(request_.newGame), diff, zipName, staging.get(), listener_);
    CheckSizes(plan_.files);
    const delta::DeltaIndex index = MakeDeltas(diff, zipName, staging.get());
    plan_.oldDeltas = OldDeltas(server_, index);
    ExtendRecords(info_, plan_.oldVersion, plan_.newVersion, plan_.files);
    plan_.patchVersionFileWritten = !platform::FileExists(server_ / kPatchVersionName);
    plan_.store = StageStore(server_, StoreRequestOf(), staging.get(), listener_);
    if (staging) PutInPlace(*staging, index, true);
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

  StoreRequest StoreRequestOf() const {
    return {platform::PathFromUtf8(request_.newGame), plan_.newVersion, request_.playerFiles, request_.keepRecords};
  }

  // Stages the control files beside the patch files, signs the tree as it will be, and only then
  // puts all of it in place: a release that cannot be signed leaves the served tree as it was.
  // The old deltas and the store's old objects go once the lists and records that no longer name
  // them are in place.
  void PutInPlace(StagedRelease& staging, const std::optional<delta::DeltaIndex>& index, bool newRecords) {
    if (index) StageDeltaIndex(staging, server_, *index);
    if (plan_.patchVersionFileWritten) StagePatchVersionFile(staging, request_.launcherName);
    if (newRecords) staging.StageBytes(kPatchInfoName, info_.Serialize());
    if (key_) StageManifest(staging);
    staging.Commit();
    if (!key_ && platform::FileExists(server_ / signing::kManifestName)) {
      listener_.OnWarning(std::string(signing::kManifestName) +
                          " no longer matches the tree: sign it (patchctl sign) before it goes live");
    }
    RemoveOldDeltaFiles();
    RemoveOldStoreObjects();
  }

  void RemoveOldStoreObjects() {
    for (const std::string& name : RemoveOldObjects(server_, plan_.store.oldObjects)) {
      listener_.OnWarning(name + ": an object no kept install record names, cannot be removed");
      std::erase(plan_.store.oldObjects, name);
    }
  }

  void StageManifest(StagedRelease& staging) {
    const TreeLookup where = [&](const std::string& name) {
      return staging.Staged(name).value_or(ServedPath(server_, name));
    };
    signing::Manifest manifest;
    const SignedRecords records =
        SignTree(server_, where, *key_, request_.channel, {SigningTime(std::nullopt), request_.expiresAfter}, manifest);
    staging.StageBytes(signing::kManifestName, records.manifest);
    staging.StageBytes(signing::kFreshnessName, records.freshness);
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
