// What one round of a repair writes, and from where: each bad or missing piece's place (a game
// file, or the data pack's content, or the rebuilt pack's temporary content), the good copies the
// folder holds of pieces it needs, the objects it must get instead, the sizes of the files it
// makes or mends, the layout of a rebuilt pack, and the extra files it removes. Decided by
// repair_policy.h from a look at the folder (install_folder.h). Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/install_folder.h"
#include "engine/repair_policy.h"
#include "platform/files.h"
#include "store/install_record.h"

namespace engine {

// One piece put in its place.
struct PieceWrite {
  platform::Path file;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  signing::Digest hash{};
};

// Where the folder holds a good copy of a piece.
struct PieceCopy {
  platform::Path file;
  std::uint64_t offset = 0;
};

// An entry of a rebuilt pack: a recorded one, or an extra one carried over from the old pack.
struct PackSlot {
  std::string packName;
  std::uint32_t offset = 0;  // in the new content
  std::uint32_t size = 0;
  std::optional<std::uint32_t> carriedFrom;  // an extra entry: its offset in the old content
};

struct RepairPlan {
  std::vector<PieceWrite> writes;  // grouped by file, each file's in the order of its bytes
  std::map<signing::Digest, PieceCopy> copies;  // good copies of pieces to write
  std::vector<signing::Digest> objects;  // pieces with no copy in the folder, in the order first needed
  std::map<signing::Digest, store::Piece> pieces;  // their sizes and stored sizes, as the record names them
  // Files made or mended, and the size each must end with (the rebuilt pack's content too).
  std::vector<std::pair<platform::Path, std::uint64_t>> sizes;
  PackAction pack = PackAction::kKeep;
  std::vector<PackSlot> layout;  // of a rebuilt pack
  std::vector<std::string> removals;  // extra files that go
  // Missing files the game rewrites itself, made in the work folder and put in place (first) once
  // whole: a file of theirs that is there is never looked at again, so it must never be half made.
  std::vector<std::pair<platform::Path, platform::Path>> placements;  // made, placed
  std::vector<std::size_t> touchedFiles, touchedEntries;  // positions in the record
  std::string problem;  // why the round cannot be done (a pack larger than its offsets reach)

  bool Empty() const { return writes.empty() && sizes.empty() && removals.empty() && pack == PackAction::kKeep; }
};

// The temporary names of a rebuilt pack, as the pack tool uses them: a run that stops between
// their renames is finished by the next (pack::FinishPendingReplacement).
platform::Path RebuiltContentFile(const platform::Path& folder);
platform::Path RebuiltIndexFile(const platform::Path& folder);

// Where a missing file the game rewrites itself is made before it is put in place.
platform::Path MadePlayerFile(const platform::Path& folder, std::size_t position);

// Plans the round. A rebuilt pack's temporary content left by an earlier run is looked at too:
// the pieces it holds in their places are not written again.
RepairPlan PlanRepair(const platform::Path& folder, const store::InstallRecord& record, const HeldFolder& held,
                      bool removeExtra, const std::atomic<bool>& stop);

}  // namespace engine
