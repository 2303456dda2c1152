/*
 * Turns a comparison of the game folder with its install record into a repair plan. Planner runs
 * in a fixed order: it first lists every good piece already on disk by hash, then plans the loose
 * files and the data pack, and each of these adds writes for the pieces not in place. It may then
 * list extra files for removal, and last it gathers the hashes that no local copy supplies, which
 * needs both the copies and the writes. Planner keeps references to its inputs, so they must
 * outlive Plan.
 */
#include "engine/repair_plan.h"

#include <algorithm>
#include <set>

#include "pack/data_pack_tool.h"
#include "names/launcher_files.h"
#include "pack/pack_name.h"
#include "platform/path_guard.h"
#include "platform/text.h"

namespace engine {
namespace {

platform::Path GameFile(const platform::Path& folder, std::string_view name) {
  return platform::GamePath(folder, platform::Utf8ToWide(name));
}

class Planner {
 public:
  Planner(const platform::Path& folder, const store::InstallRecord& record, const HeldFolder& held, bool removeExtra,
          const std::atomic<bool>& stop)
      : folder_(folder), record_(record), held_(held), removeExtra_(removeExtra), stop_(stop),
        content_(GameFile(folder, pack::kPackContentName)) {}

  RepairPlan Plan() {
    CollectCopies();
    for (std::size_t i = 0; i < held_.files.size(); ++i) PlanFile(i);
    PlanPack();
    if (DecideExtra(removeExtra_) == ExtraAction::kRemove) plan_.removals = held_.extraFiles;
    CollectObjects();
    return std::move(plan_);
  }

 private:
  // Every good piece of the folder, where it lies.
  void CollectCopies() {
    for (const HeldContent& file : held_.files) AddCopies(file, GameFile(folder_, file.content->name), 0);
    for (const HeldContent& entry : held_.entries) AddCopies(entry, content_, entry.heldOffset);
  }

  // Offsets are running sums of piece sizes from base: pieces of 4, 4 and 2 bytes at base 100 lie
  // at 100, 104 and 108. Only pieces flagged in goodPieces, which is indexed like the content's
  // pieces, become copy sources keyed by their hash.
  void AddCopies(const HeldContent& held, const platform::Path& file, std::uint64_t base) {
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < held.goodPieces.size(); ++i) {
      const store::Piece& piece = held.content->pieces[i];
      if (held.goodPieces[i]) plan_.copies.emplace(piece.hash, PieceCopy{file, base + offset});
      offset += piece.size;
    }
  }

  // The pieces of `held` that are not in their places, written into `file` from `base` on.
  void AddWrites(const HeldContent& held, const std::vector<bool>& inPlace, const platform::Path& file,
                 std::uint64_t base) {
    std::uint64_t offset = 0;
    // inPlace needs one flag per piece; the offset still advances past pieces in place, so later
    // pieces land where they belong.
    for (std::size_t i = 0; i < held.content->pieces.size(); ++i) {
      const store::Piece& piece = held.content->pieces[i];
      if (!inPlace[i]) plan_.writes.push_back({file, base + offset, piece.size, piece.hash});
      offset += piece.size;
    }
  }

  // A player file that must be written whole is built under its position in the store's work
  // folder and moved over its place by a placement; any other action writes straight at the place.
  // kMend rewrites only the pieces not found good, and kWrite rewrites every piece.
  void PlanFile(std::size_t i) {
    const HeldContent& file = held_.files[i];
    const ContentAction action = DecideContent(file.player, file.present, file.Intact());
    if (action == ContentAction::kKeep) return;
    const platform::Path placed = GameFile(folder_, file.content->name);
    const bool madeBeside = file.player && action == ContentAction::kWrite;
    const platform::Path path = madeBeside ? MadePlayerFile(folder_, i) : placed;
    if (madeBeside) plan_.placements.emplace_back(path, placed);
    plan_.touchedFiles.push_back(i);
    plan_.sizes.emplace_back(path, file.content->size);
    const std::vector<bool> none(file.content->pieces.size(), false);
    AddWrites(file, action == ContentAction::kMend ? file.goodPieces : none, path, 0);
  }

  PackFacts Facts() const {
    PackFacts facts{!record_.entries.empty(), held_.pack.readable};
    for (const HeldContent& entry : held_.entries) {
      facts.entryMissing |= !entry.present;
      facts.entryResized |= entry.present && entry.heldSize != entry.content->size;
      facts.entryDamaged |= entry.present && !entry.Intact();
    }
    facts.overlapping = held_.pack.overlapping;
    facts.extraEntries = !held_.pack.extraEntries.empty();
    facts.removeExtra = removeExtra_;
    return facts;
  }

  void PlanPack() {
    plan_.pack = DecidePack(Facts());
    // Mending in place rewrites only the bad pieces of damaged entries, at the offset each already
    // holds in the content file.
    if (plan_.pack == PackAction::kMendInPlace) {
      for (std::size_t i = 0; i < held_.entries.size(); ++i) {
        if (held_.entries[i].Intact()) continue;
        plan_.touchedEntries.push_back(i);
        AddWrites(held_.entries[i], held_.entries[i].goodPieces, content_, held_.entries[i].heldOffset);
      }
    } else if (plan_.pack == PackAction::kRebuild) {
      PlanRebuild();
    }
  }

  // The record's entries laid end to end in its order, then the extras kept; what a rebuild that
  // was stopped wrote in its places is kept.
  void PlanRebuild() {
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> offsets;
    for (const store::RecordedContent& entry : record_.entries) {
      offsets.push_back(offset);
      plan_.layout.push_back({store::PackNameOfEntry(entry.name), static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(entry.size), std::nullopt});
      offset += entry.size;
    }
    if (DecideExtra(removeExtra_) == ExtraAction::kList) CarryExtras(offset);
    // The total is checked only after the extras are added, because the index holds 32-bit offsets
    // and sizes; above 0xFFFFFFFF the plan gets a problem text, and no writes and no size for the
    // temporary file.
    if (offset > 0xFFFFFFFFu) {
      plan_.problem = "the data pack would be larger than its index can address (4 GiB)";
      return;
    }
    const platform::Path temporary = RebuiltContentFile(folder_);
    const std::vector<std::vector<bool>> inPlace = HeldInRebuild(temporary, offsets);
    // held_.entries is indexed alongside offsets and inPlace, which follow record_.entries, so the
    // two lists must match entry for entry and in order. Every entry is touched, since all of them
    // go into the temporary file.
    for (std::size_t i = 0; i < held_.entries.size(); ++i) {
      plan_.touchedEntries.push_back(i);
      AddWrites(held_.entries[i], inPlace[i], temporary, offsets[i]);
    }
    plan_.sizes.emplace_back(temporary, offset);
  }

  void CarryExtras(std::uint64_t& offset) {
    std::vector<const pack::PackEntry*> extras;
    for (std::size_t position : held_.pack.extraEntries) {
      const pack::PackEntry& entry = held_.pack.index.entries()[position];
      // An extra is carried only if its bytes lie inside the content file and it has a name; the
      // sum is widened to 64 bits so that offset plus size cannot wrap.
      const bool readable = std::uint64_t{entry.offset} + entry.size <= held_.pack.contentSize;
      if (readable && !held_.pack.index.NameOf(entry).empty()) extras.push_back(&entry);
    }
    const pack::PackIndex& index = held_.pack.index;
    // Extras follow the recorded entries in name order, and each one keeps its old offset as the
    // source to copy from.
    std::stable_sort(extras.begin(), extras.end(), [&](auto* a, auto* b) {
      return pack::CompareAnsiNames(index.NameOf(*a), index.NameOf(*b)) < 0;
    });
    for (const pack::PackEntry* entry : extras) {
      plan_.layout.push_back({std::string(index.NameOf(*entry)), static_cast<std::uint32_t>(offset), entry->size,
                              entry->offset});
      offset += entry->size;
    }
  }

  // Per recorded entry, per piece: the rebuilt content left by an earlier run holds it in place.
  std::vector<std::vector<bool>> HeldInRebuild(const platform::Path& temporary, const std::vector<std::uint64_t>& offsets) {
    std::vector<std::vector<bool>> inPlace;
    std::vector<RangeCheck> ranges;
    // A missing temporary file counts as length 0, so nothing is checked and every piece is
    // written; only pieces lying wholly within the length are checked.
    const std::uint64_t length = HeldFileSize(temporary).value_or(0);
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      inPlace.emplace_back(record_.entries[i].pieces.size(), false);
      std::uint64_t offset = offsets[i];
      for (const store::Piece& piece : record_.entries[i].pieces) {
        if (offset + piece.size <= length) ranges.push_back({temporary, offset, piece.size, piece.hash, false});
        offset += piece.size;
      }
    }
    if (ranges.empty()) return inPlace;
    // CheckRanges fills in each range's good flag, which MarkHeld reads back by offset.
    CheckRanges(ranges, {}, stop_);
    MarkHeld(ranges, offsets, inPlace);
    return inPlace;
  }

  void MarkHeld(const std::vector<RangeCheck>& ranges, const std::vector<std::uint64_t>& offsets,
                std::vector<std::vector<bool>>& inPlace) const {
    std::set<std::uint64_t> good;
    for (const RangeCheck& range : ranges) {
      if (range.good) good.insert(range.offset);
    }
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      std::uint64_t offset = offsets[i];
      for (std::size_t p = 0; p < record_.entries[i].pieces.size(); ++p) {
        inPlace[i][p] = good.contains(offset);
        offset += record_.entries[i].pieces[p].size;
      }
    }
  }

  void CollectObjects() {
    std::set<signing::Digest> listed;
    for (const PieceWrite& write : plan_.writes) {
      // A hash is fetched only when no good local copy holds it, and only once however many writes
      // need it. The pieces map then gives each such hash its piece from the record's files and
      // entries.
      if (plan_.copies.contains(write.hash) || !listed.insert(write.hash).second) continue;
      plan_.objects.push_back(write.hash);
    }
    for (const auto* list : {&record_.files, &record_.entries}) {
      for (const store::RecordedContent& content : *list) {
        for (const store::Piece& piece : content.pieces) {
          if (listed.contains(piece.hash)) plan_.pieces.emplace(piece.hash, piece);
        }
      }
    }
  }

  const platform::Path& folder_;
  const store::InstallRecord& record_;
  const HeldFolder& held_;
  const bool removeExtra_;
  const std::atomic<bool>& stop_;
  const platform::Path content_;
  RepairPlan plan_;
};

}  // namespace

platform::Path RebuiltContentFile(const platform::Path& folder) { return GameFile(folder, pack::kTempContentName); }
platform::Path RebuiltIndexFile(const platform::Path& folder) { return GameFile(folder, pack::kTempIndexName); }

// Each player file built whole gets a file of its own under made in the store's work folder, named
// by the position the caller passes.
platform::Path MadePlayerFile(const platform::Path& folder, std::size_t position) {
  return folder / platform::PathFromUtf8(names::kStoreWorkFolder) / "made" / std::to_string(position);
}

RepairPlan PlanRepair(const platform::Path& folder, const store::InstallRecord& record, const HeldFolder& held,
                      bool removeExtra, const std::atomic<bool>& stop) {
  return Planner(folder, record, held, removeExtra, stop).Plan();
}

}  // namespace engine
