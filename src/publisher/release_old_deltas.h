// The deltas a tree keeps after its index stops naming them: a release replaces an item's deltas
// with its own, and the files of the replaced ones would stay on the server for good. They lie
// under the tree's delta/ folder, which only release writes.
#pragma once

#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "platform/files.h"

namespace publisher {

inline constexpr char kDeltaFolderName[] = "delta";

// The files under the tree's delta/ folder that the index does not name, as the tree names them
// ("delta/1.0.0.2/data/map.dat.0123abcd"), in byte order. A link is a name like a file, never
// followed; a delta/ that is itself a link is not looked into.
std::vector<std::string> OldDeltas(const platform::Path& server, const delta::DeltaIndex& index);

// Removes those files, and every folder under delta/ (delta/ too) that is left empty. Returns the
// names that could not be removed.
std::vector<std::string> RemoveOldDeltas(const platform::Path& server, const std::vector<std::string>& names);

}  // namespace publisher
