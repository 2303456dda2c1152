// The names a release may publish: what every launcher can fetch, keep in its resume records and
// write below the game folder.
#pragma once

#include <string>

#include "publisher/tree_diff.h"

namespace publisher {

// Names ending in .z or .zip are always sent compressed, as NAME.z: a launcher would take the
// plain file for a patch file of that kind.
bool AlwaysCompressed(const std::string& path);

// Throws PublishError naming the first changed file or pack entry a launcher could not take:
// outside GBK, a control character, leaving the game folder, too long, under datas/ (which the
// launcher merges into the pack) or named as the release's archive `zipName`.
void CheckNames(const TreeDiff& diff, const std::string& zipName);

}  // namespace publisher
