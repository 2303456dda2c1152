// What the players of each published version download once a release is in place, whole and with
// the deltas a launcher would choose for the game the publisher kept of that version.
#pragma once

#include <cstdint>
#include <vector>

#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "publisher/release_plan.h"
#include "publisher/release_versions.h"

namespace publisher {

// One line per record of `info` but the new version's, in the order of the records.
std::vector<Download> Downloads(const engine::PatchInfoFile& info, std::uint32_t newVersion,
                                const delta::DeltaIndex& index, const std::vector<EarlierGame>& earlier);

}  // namespace publisher
