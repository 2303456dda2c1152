// A game folder beside the install record of its version: which recorded files and data pack
// entries it holds, which of their pieces hold the recorded bytes where the record puts them, and
// what it holds that the record does not name (a player's mods and screenshots, extra pack
// entries). Only reads; every piece is checked by its hash, on every core. Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/piece_check.h"
#include "pack/pack_index.h"
#include "platform/files.h"
#include "store/install_record.h"

namespace engine {

// One recorded file or entry as the folder holds it.
struct HeldContent {
  const store::RecordedContent* content = nullptr;
  bool entry = false;   // an entry of the data pack
  bool player = false;  // a file the game rewrites itself: only whether it is there counts
  bool present = false;  // the file is there / the pack names the entry
  std::uint64_t heldSize = 0;
  std::uint64_t heldOffset = 0;  // of an entry, in Datas.sac
  std::vector<bool> goodPieces;  // per piece: its bytes are where the record puts them

  bool Intact() const;  // present, the recorded size, every piece good (a player file: present)
  std::uint64_t DamagedBytes() const;  // of the pieces not good
};

// The folder's data pack as it bears on the record.
struct HeldPack {
  bool readable = false;  // Datas.sai reads as an index and Datas.sac is there
  std::uint64_t contentSize = 0;
  pack::PackIndex index;
  std::vector<std::size_t> extraEntries;  // positions in index.entries() of entries not recorded
  bool overlapping = false;  // two entries share bytes: none can be mended in place
};

struct HeldFolder {
  std::vector<HeldContent> files;    // in the record's order
  std::vector<HeldContent> entries;  // likewise
  HeldPack pack;
  std::vector<std::string> extraFiles;  // UTF-8, "/" between folders, in byte order
};

// Looks at the folder. Stops early (the rest unchecked, so not good) when `stop` is set.
HeldFolder InspectFolder(const platform::Path& folder, const store::InstallRecord& record,
                         const CheckProgress& progress, const std::atomic<bool>& stop);

// The bytes InspectFolder reads (for its progress).
std::uint64_t BytesToInspect(const store::InstallRecord& record);

// The size of a plain file at path (through a link too); nullopt for anything else.
std::optional<std::uint64_t> HeldFileSize(const platform::Path& path);

// The entry name (as a record writes it) of a pack entry.
std::string EntryNameOf(const pack::PackIndex& index, const pack::PackEntry& entry);

}  // namespace engine
