// patchinfo.pfo as a release extends it: every published version's record gets the release's
// files, each in the place of the item that wrote the same game file before.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/patch_info.h"
#include "publisher/release_plan.h"

namespace publisher {

// Throws PublishError naming a file larger than patchinfo.pfo can list (4 GiB).
void CheckSizes(const std::vector<PatchFile>& files);

// Adds the files to every record (a file changed again is listed once, with its newest patch
// file) and a record of the new version with none. A tree without records first gets one of
// the old version.
void ExtendRecords(engine::PatchInfoFile& info, std::uint32_t oldVersion, std::uint32_t newVersion,
                   const std::vector<PatchFile>& files);

}  // namespace publisher
