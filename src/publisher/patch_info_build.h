// patchinfo.pfo built by hand: records of files already on a patch server tree, their sizes read
// from the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch_info.h"
#include "platform/files.h"
#include "publisher/outcome.h"

namespace publisher {

// Adds the files (UTF-8 paths below root, "/" between folders) to the record of version `from`,
// made when info has none, in the order given. Fails on an empty or unsafe name, a file root
// does not hold and one of 4 GiB or more; info is then as it was.
Outcome<> AddPatchRecord(engine::PatchInfoFile& info, std::uint32_t from, const std::vector<std::string>& names,
                         const platform::Path& root);

Outcome<> SavePatchInfo(const engine::PatchInfoFile& info, const platform::Path& file);

}  // namespace publisher
