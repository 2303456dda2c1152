// What every launcher would refuse or fail on in a patch server tree, found by sign and
// verify-release before the tree goes live. Each check returns one message per problem.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch_info.h"
#include "platform/files.h"

namespace publisher {

// The file of a tree that a launcher gets for a name it fetches: either separator, leading ones
// dropped, as the web server joins the name to its root.
platform::Path ServedPath(const platform::Path& root, std::string_view name);

// Where a file of the tree is read, by its name as a launcher fetches it: the served file, or the
// staged copy of a release about to put it in place.
using TreeLookup = std::function<platform::Path(const std::string& name)>;

// Item names of patchinfo.pfo that leave the tree, hold a control character, or appear twice in
// one record (without regard to case and separator, as launchers find files).
std::vector<std::string> RecordProblems(const engine::PatchInfoFile& info);

// The launcher patchver.ini offers: a name that leaves the tree, a launcher newer than the first
// one that the tree does not hold, or one whose file carries another version than offered (every
// launcher would download it again on each start).
std::vector<std::string> PatcherProblems(const TreeLookup& where);

// A name whose path in the tree passes through a symbolic link or names no plain file.
std::vector<std::string> ServedFileProblems(const platform::Path& root, const std::vector<std::string>& names,
                                            const TreeLookup& where);

}  // namespace publisher
