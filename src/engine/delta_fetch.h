// Deltas in place of whole patch files: after the plan is made, each item whose every part the
// game folder holds a base for (by content, as the server's patchdelta.idx names them) is
// fetched as its deltas, which are applied into the file the whole item would have staged: the
// item's temporary file (holding the game file itself, never compressed), or, for an archive of
// pack entries, the entries it would have unpacked, kept in a folder of the item's own until the
// apply stage moves them into the staging folder datas/ in the archive's turn. Anything amiss with a delta (not
// signed when the program has the key, missing, damaged, another result, index lines that
// declare results the item cannot make) returns its item to the whole file; nothing is lost and
// nothing is reported beyond progress. Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "delta/delta_choice.h"
#include "engine/patch_info.h"
#include "engine/release_check.h"
#include "engine/session_run.h"

namespace engine {

// The local folder the deltas are downloaded into; the patcher's own, removed once they are used.
inline constexpr char16_t kDeltaFolder[] = u"patchdelta.tmp";
// Where the entries an archive's deltas made wait for the apply stage: this folder, the item's
// name, then datas/ENTRY as the archive would have unpacked them.
inline constexpr char16_t kDeltaEntriesFolder[] = u"patchdelta.entries";
platform::Path DeltaEntriesOf(const platform::Path& gameFolder, std::u16string_view archiveItem);

// One download of the worker: its name on the server, where it goes, and its size.
struct DeltaDownload {
  std::u16string url;
  std::u16string local;  // relative to the game folder
  std::uint32_t size = 0;
};

class DeltaFetch {
 public:
  DeltaFetch(SessionRun& run, ReleaseCheck& release) : run_(run), release_(release) {}

  // Picks the items to fetch as deltas. An item whose parts an earlier run already made from its
  // deltas (or put in place) is taken as made; one whose whole file an earlier run began to fetch
  // is fetched whole. An index that names, for an item of the plan, a part or delta that the game
  // folder cannot hold is refused: the failure names it.
  std::optional<platform::Failure> Choose(const std::vector<std::unique_ptr<PatchItem>>& plan);
  // The delta files still to download.
  std::vector<DeltaDownload> Downloads() const;
  // Applies the downloaded deltas; returns true when an item fell back to its whole file. The
  // delta files are removed either way.
  bool ApplyDownloaded();
  // The items the apply stage finds made from deltas.
  const std::set<const PatchItem*>& Made() const { return made_; }
  // Whether the item is made from deltas, already or once they arrive.
  bool Fetching(const PatchItem& item) const;

 private:
  struct Chosen {
    const PatchItem* item;
    delta::ItemDeltas deltas;
  };
  std::optional<delta::DeltaIndex> FetchIndex();
  platform::Path OutputOf(const PatchItem& item, const delta::IndexDelta& entry) const;
  platform::Path LocalDelta(const delta::IndexDelta& entry) const;
  bool MayComeAsDeltas(const PatchItem& item) const;
  bool FetchedWhole(const PatchItem& item) const;
  bool MadeBefore(const PatchItem& item, const std::vector<const delta::IndexDelta*>& deltas,
                  class InstalledContent& held) const;
  bool Placed(const delta::IndexDelta& entry, class InstalledContent& held) const;
  bool Apply(const Chosen& chosen, class InstalledContent& held);
  void Discard(const Chosen& chosen) const;

  SessionRun& run_;
  ReleaseCheck& release_;
  delta::DeltaIndex index_;
  std::vector<Chosen> pending_;  // to download and apply
  std::set<const PatchItem*> made_;
};

}  // namespace engine
