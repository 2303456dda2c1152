// The delta index of a patch server tree: for each patch item that deltas can stand in for, how
// many files it yields, and per delta the file it makes (its part of the item), the content of
// the base it needs, the result's size and hash, and the delta's own name and size. Launchers
// that know deltas read it; launchers that do not never fetch it. Text, one record per line,
// fields separated by a tab:
//   autopatch-delta-index 1
//   item  ITEM  PARTS
//   delta ITEM  PART  BASE_HASH  RESULT_SIZE  RESULT_HASH  DELTA_SIZE  DELTA_NAME
// ITEM is the item's name in patchinfo.pfo, PART the file below the game folder that the item
// yields (the game file for a plain or .z item, datas/ENTRY for a pack entry in an archive),
// DELTA_NAME the delta's path in the tree; all UTF-8 with "/" between folders. Hashes are
// BLAKE2b-256 in lower-case hex. An item's line comes before its deltas. A launcher fetches an
// item's deltas instead of the item only when it holds a base for every one of the item's parts.
// The index comes from an untrusted server, so parsing is strict: every line that is not exactly
// this is an error that names the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delta/delta_file.h"

namespace delta {

inline constexpr char kIndexName[] = "patchdelta.idx";

struct IndexItem {
  std::string name;
  std::uint32_t parts = 1;
  bool operator==(const IndexItem&) const = default;
};

struct IndexDelta {
  std::string item;
  std::string part;
  signing::Digest base{};
  Content result;
  std::uint64_t deltaSize = 0;
  std::string deltaName;
  bool operator==(const IndexDelta&) const = default;
};

struct DeltaIndex {
  std::vector<IndexItem> items;
  std::vector<IndexDelta> deltas;

  // The delta that makes `part` of `item` from a base with this content hash; nullptr when none.
  const IndexDelta* Find(std::string_view item, std::string_view part, const signing::Digest& base) const;
  const IndexItem* FindItem(std::string_view item) const;
  bool operator==(const DeltaIndex&) const = default;
};

struct IndexParse {
  DeltaIndex index;      // complete only when ok()
  std::size_t line = 0;  // the line at fault, from 1; 0 when the fault is the file as a whole
  std::string error;     // "line N: what is wrong"; empty when the text is an index
  bool ok() const { return error.empty(); }
};

IndexParse ParseDeltaIndex(std::string_view text);
// The text of an index. Only an index whose names and counts ParseDeltaIndex accepts reads back
// as itself; a publishing tool parses what it wrote before it publishes it.
std::string FormatDeltaIndex(const DeltaIndex& index);

// A name the index may hold: UTF-8, "/" between folders, no empty, "." or ".." folder, no control
// character or "\", below the tree and the game folder as patch item names are.
bool IsValidIndexName(std::string_view name);

}  // namespace delta
