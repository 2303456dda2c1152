// The deltas of a release: for each changed game file and each changed data pack entry, one delta
// from the content every earlier game the publisher kept holds, made beside the whole patch files
// and kept only when it saves enough; a pack entry some earlier game has no delta for, also whole
// (a delta from no base); and the delta index of the tree that names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "platform/files.h"
#include "publisher/release_staging.h"
#include "publisher/release_versions.h"
#include "publisher/release_writer.h"
#include "publisher/tree_diff.h"

namespace publisher {

// A delta is kept when it is smaller than this share of what the whole item costs for its part.
inline constexpr std::uint64_t kDeltaKeepPercent = 60;

// A part of the release a delta may stand in for.
struct DeltaTarget {
  std::string item;  // the patch item's name in patchinfo.pfo, UTF-8
  std::string part;  // the game file, or datas/ENTRY for a pack entry
  std::uint64_t wholeBytes = 0;  // what the whole item spends on this part (compressed)
};

struct DeltaRequest {
  std::vector<EarlierGame> earlier;
  platform::Path newGame;
  std::vector<DeltaTarget> files;    // changed game files, one item each
  std::string archiveItem;           // the archive of the changed pack entries; empty without
  std::vector<ChangedEntry> entries;  // every entry of that archive
  std::string versionDots;           // "1.0.0.3": the folder of this release's deltas
};

// Makes the deltas into the staging folder (or, for a dry run, into a scratch folder that is
// removed). Returns the index lines of this release's items. Throws PublishError.
delta::DeltaIndex MakeReleaseDeltas(const DeltaRequest& request, StagedRelease* staging, const WriteProgress& progress);

// The tree's index with this release's items (every one it writes, with deltas or without) in
// place of the same items of earlier releases. Throws PublishError when the tree's index cannot
// be read.
delta::DeltaIndex MergeIntoTreeIndex(const platform::Path& server, const delta::DeltaIndex& made,
                                     const std::vector<std::string>& releaseItems);

}  // namespace publisher
