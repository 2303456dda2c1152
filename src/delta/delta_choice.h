// Which items of a player's update are fetched as deltas: an item whose every part the player
// holds a base for, by content, gets the deltas of those bases instead of the whole item. A part
// without a matching base is taken from its delta made from no base (the part whole) when the
// index has one; without that the whole item is fetched. A pack entry that a later archive of
// the plan brings again is not fetched for an earlier one: the later copy replaces it. The
// same choice serves the launcher (on its game folder) and the publisher's estimate of what a
// player on an earlier version downloads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delta/delta_index.h"

namespace delta {

// An archive item's parts are data pack entries ("datas/NAME"); every other item's one part is
// the game file it writes, compressed on the server for a ".z" item. (The kind of an item is
// names::KindOfItem's.)
bool IsArchiveItem(std::string_view item);
bool IsCompressedItem(std::string_view item);

// Deflate makes at most this many bytes of one byte of its stream (a 258-byte match in two bits).
inline constexpr std::uint64_t kMostInflatedPerByte = 1032;

// Whether the results the index declares for an item's parts can come from the item as the plan
// lists it, of itemSize bytes on the server: a plain item is its one game file itself, so that
// file has the item's size; a ".z" item inflates into its one game file, and an archive's entries
// inflate from their own bytes of the archive, so their results hold at most kMostInflatedPerByte
// times the item's bytes together. kImplausible when they cannot, kNone when they can.
Failure CheckItemResults(const DeltaIndex& index, std::string_view item, std::uint64_t itemSize);

// The content hash of a part as the player holds it; nullopt when the player lacks it.
using BaseLookup = std::function<std::optional<signing::Digest>(std::string_view item, std::string_view part)>;

struct ItemDeltas {
  std::string item;
  std::vector<const IndexDelta*> deltas;  // one per part still needed, in the index's order
  std::uint64_t Bytes() const;
};

// The items of the plan (in its order) to fetch as deltas.
std::vector<ItemDeltas> ChooseDeltas(const DeltaIndex& index, const std::vector<std::string>& planItems,
                                     const BaseLookup& baseOf);

}  // namespace delta
