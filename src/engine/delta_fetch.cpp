#include "engine/delta_fetch.h"

#include <map>
#include <set>

#include "delta/delta_index.h"
#include "engine/installed_content.h"
#include "engine/plan_names.h"
#include "names/item_name.h"
#include "platform/clock.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char16_t kIndexFile[] = u"patchdelta.idx";
constexpr std::uint32_t kProgressIntervalMs = 200;

bool HoldsResult(const platform::Path& file, const delta::Content& result) {
  if (platform::FileLength(file) != result.size) return false;
  const auto digest = signing::DigestFile(file);
  return digest && digest->hash == result.hash;
}

}  // namespace

std::optional<delta::DeltaIndex> DeltaFetch::FetchIndex() {
  const platform::Path local = run_.LocalPath(kIndexFile);
  std::u16string url = run_.ServerUrl(kIndexFile);
  // One request: a server without deltas answers 404, which is no failure of the update.
  std::optional<std::string> text;
  if (run_.http().DownloadFile(url, platform::PathToWide(local))) {
    if (release_.Covers(kIndexFile, local) || release_.TakeHashCopy(kIndexFile, local)) {
      text = platform::ReadWholeFile(local);
    }
  } else {
    run_.http().ForgetLastFailure();
  }
  platform::EraseFile(local);
  if (!text) return std::nullopt;
  delta::IndexParse parsed = delta::ParseDeltaIndex(*text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.index);
}

std::optional<platform::Failure> DeltaFetch::Choose(const std::vector<std::unique_ptr<PatchItem>>& plan) {
  pending_.clear();
  made_.clear();
  if (!run_.config().useDeltas) return std::nullopt;
  auto index = FetchIndex();
  if (!index) return std::nullopt;
  index_ = std::move(*index);
  std::vector<std::string> planNames;
  for (const auto& item : plan) {
    if (item->size != 0) planNames.push_back(platform::AnsiToUtf8(item->name));  // size 0: never fetched
  }
  if (auto refused = JudgeDeltaNames(index_, planNames)) return refused;
  std::map<std::string, std::vector<const delta::IndexDelta*>, std::less<>> deltasOf;
  for (const delta::IndexDelta& entry : index_.deltas) deltasOf[entry.item].push_back(&entry);
  InstalledContent held(run_.context().transfer.startDirectory);
  std::vector<std::string> names;
  std::map<std::string, const PatchItem*> byName;
  for (const auto& item : plan) {
    if (!MayComeAsDeltas(*item)) continue;
    const std::string name = platform::AnsiToUtf8(item->name);
    if (MadeBefore(*item, deltasOf[name], held)) {
      made_.insert(item.get());
      continue;
    }
    names.push_back(name);
    byName.emplace(name, item.get());
  }
  for (delta::ItemDeltas& deltas : delta::ChooseDeltas(index_, names, held.Lookup())) {
    Chosen chosen{byName.at(deltas.item), std::move(deltas)};
    if (chosen.deltas.Bytes() < chosen.item->size) pending_.push_back(std::move(chosen));  // never more than the whole file
  }
  return std::nullopt;
}

// Not an item that is never fetched, nor one whose whole file came (or began to come) in an
// earlier run, which the resume records keep in their order, nor one whose declared results it
// cannot make (the index is refused for that item before anything is fetched).
bool DeltaFetch::MayComeAsDeltas(const PatchItem& item) const {
  if (item.size == 0 || FetchedWhole(item)) return false;
  return delta::CheckItemResults(index_, platform::AnsiToUtf8(item.name), item.size) == delta::Failure::kNone;
}

bool DeltaFetch::FetchedWhole(const PatchItem& item) const {
  const net::TransferContext& transfer = run_.context().transfer;
  const auto path = transfer.RecordPathOf(platform::PathToWide(run_.LocalPath(item.WideName() + u".p")));
  if (!path) return false;
  const auto record = transfer.records.Find(net::RecordKey(*path));
  return record && record->Path() == *path && (record->finished == 1 || record->bytesDone > 0);
}

// Every part of the item is what its deltas make, where an earlier run left it: made and waiting
// to be put in place (the item's temporary file, the archive's entries), or put in place already
// (the game file, the staging folder). Such an item is neither fetched nor made again.
bool DeltaFetch::MadeBefore(const PatchItem& item, const std::vector<const delta::IndexDelta*>& deltas,
                            InstalledContent& held) const {
  const delta::IndexItem* indexed = index_.FindItem(platform::AnsiToUtf8(item.name));
  if (!indexed || deltas.empty()) return false;
  std::set<std::string_view> parts;
  for (const delta::IndexDelta* entry : deltas) {
    if (parts.contains(entry->part)) continue;  // the other bases of a part make the same result
    if (!Placed(*entry, held) && !HoldsResult(OutputOf(item, *entry), entry->result)) return false;
    parts.insert(entry->part);
  }
  return parts.size() == indexed->parts;
}

// The part is in its place below the game folder: a game file (whose hash the choice of bases
// reads anyway), or a pack entry in the staging folder.
bool DeltaFetch::Placed(const delta::IndexDelta& entry, InstalledContent& held) const {
  const platform::Path placed = run_.LocalPath(platform::Utf8ToWide(entry.part));
  if (delta::IsArchiveItem(entry.item)) return HoldsResult(placed, entry.result);
  return platform::FileLength(placed) == entry.result.size && held.HashOf(entry.item, entry.part) == entry.result.hash;
}

bool DeltaFetch::Fetching(const PatchItem& item) const {
  return made_.contains(&item) ||
         std::any_of(pending_.begin(), pending_.end(), [&](const Chosen& c) { return c.item == &item; });
}

platform::Path DeltaFetch::LocalDelta(const delta::IndexDelta& entry) const {
  return run_.LocalPath(std::u16string(kDeltaFolder) + u"/" + platform::Utf8ToWide(entry.deltaName) + u".p");
}

std::vector<DeltaDownload> DeltaFetch::Downloads() const {
  std::vector<DeltaDownload> downloads;
  for (const Chosen& chosen : pending_) {
    for (const delta::IndexDelta* entry : chosen.deltas.deltas) {
      downloads.push_back({platform::Utf8ToWide(entry->deltaName),
                           std::u16string(kDeltaFolder) + u"/" + platform::Utf8ToWide(entry->deltaName) + u".p",
                           static_cast<std::uint32_t>(entry->deltaSize)});
    }
  }
  return downloads;
}

platform::Path DeltaEntriesOf(const platform::Path& gameFolder, std::u16string_view archiveItem) {
  return platform::GamePath(gameFolder, std::u16string(kDeltaEntriesFolder) + u"/" + std::u16string(archiveItem));
}

// Where the whole item would have put this part: its temporary file, or the archive's entries.
platform::Path DeltaFetch::OutputOf(const PatchItem& item, const delta::IndexDelta& entry) const {
  if (names::KindOfItem(entry.item) == names::ItemKind::kArchive) {
    return DeltaEntriesOf(run_.context().transfer.startDirectory, item.WideName()) / platform::PathFromUtf8(entry.part);
  }
  return run_.LocalPath(item.WideName() + u".p");
}

bool DeltaFetch::ApplyDownloaded() {
  bool fellBack = false;
  InstalledContent held(run_.context().transfer.startDirectory);
  for (const Chosen& chosen : pending_) {
    run_.Status(platform::FormatText(u"正在更新 %s", {std::u16string_view(chosen.item->WideName())}));
    if (Apply(chosen, held)) {
      made_.insert(chosen.item);
    } else {
      Discard(chosen);
      fellBack = true;
    }
  }
  pending_.clear();
  platform::RemoveTreeNoFollow(run_.LocalPath(kDeltaFolder));
  return fellBack;
}

// An archive whose deltas failed partway comes whole: the entries its other deltas made go, so
// that none is left in the game folder. A plain item's output is only ever replaced whole.
void DeltaFetch::Discard(const Chosen& chosen) const {
  if (names::KindOfItem(chosen.deltas.item) != names::ItemKind::kArchive) return;
  platform::RemoveTreeNoFollow(DeltaEntriesOf(run_.context().transfer.startDirectory, chosen.item->WideName()));
  platform::EraseEmptyDirectory(run_.LocalPath(kDeltaEntriesFolder));  // when no other archive's wait there
}

bool DeltaFetch::Apply(const Chosen& chosen, InstalledContent& held) {
  std::uint32_t shown = platform::Milliseconds() - kProgressIntervalMs;
  const delta::Progress progress = [&](std::uint64_t done, std::uint64_t total) {
    if (platform::Milliseconds() - shown < kProgressIntervalMs) return;
    shown = platform::Milliseconds();
    run_.FileProgress(std::nullopt, static_cast<int>(done >> 10), static_cast<int>(total >> 10), true);
  };
  for (const delta::IndexDelta* entry : chosen.deltas.deltas) {
    const platform::Path local = LocalDelta(*entry);
    const platform::Path out = OutputOf(*chosen.item, *entry);
    if (!platform::FileExists(local) || !release_.Covers(platform::Utf8ToWide(entry->deltaName), local) ||
        !platform::IsInsideDirectory(run_.context().transfer.startDirectory, out)) {
      return false;
    }
    platform::MakeDirectoryPath(out.parent_path());
    if (!held.Apply(chosen.deltas.item, *entry, local, out, progress)) return false;
  }
  return true;
}

}  // namespace engine
