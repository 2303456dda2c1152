#include "engine/delta_fetch.h"

#include <map>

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
    if (release_.Covers(kIndexFile, local)) text = platform::ReadWholeFile(local);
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
  std::vector<std::string> itemNames;
  std::map<std::string, const PatchItem*> byName;
  for (const auto& item : plan) {
    if (item->size == 0) continue;  // never fetched
    itemNames.push_back(platform::AnsiToUtf8(item->name));
    byName.emplace(itemNames.back(), item.get());
  }
  if (auto refused = JudgeDeltaNames(index_, itemNames)) return refused;
  InstalledContent held(run_.context().transfer.startDirectory);
  for (delta::ItemDeltas& deltas : delta::ChooseDeltas(index_, itemNames, held.Lookup())) {
    Chosen chosen{byName.at(deltas.item), std::move(deltas)};
    // Results the item cannot make: the index is refused for it before anything is fetched.
    if (delta::CheckItemResults(index_, chosen.deltas.item, chosen.item->size) != delta::Failure::kNone) continue;
    if (AlreadyMade(chosen)) {
      made_.insert(chosen.item);
    } else if (chosen.deltas.Bytes() < chosen.item->size) {  // never more than the whole file
      pending_.push_back(std::move(chosen));
    }
  }
  return std::nullopt;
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
platform::Path DeltaFetch::OutputOf(const Chosen& chosen, const delta::IndexDelta& entry) const {
  if (names::KindOfItem(chosen.deltas.item) == names::ItemKind::kArchive) {
    return DeltaEntriesOf(run_.context().transfer.startDirectory, chosen.item->WideName()) /
           platform::PathFromUtf8(entry.part);
  }
  return run_.LocalPath(chosen.item->WideName() + u".p");
}

bool DeltaFetch::AlreadyMade(const Chosen& chosen) const {
  return std::all_of(chosen.deltas.deltas.begin(), chosen.deltas.deltas.end(), [&](const delta::IndexDelta* entry) {
    return HoldsResult(OutputOf(chosen, *entry), entry->result);
  });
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
    const platform::Path out = OutputOf(chosen, *entry);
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
