// Keeps local writes inside the game directory: a path is inside a directory when, after both
// are made absolute and normalised, the directory's components are a proper prefix of the
// path's. The check works on the names, not on where links lead: a folder of the game that the
// player has linked elsewhere (moved to another disk) is still the game's, and no name from the
// server can make a link. A path with a ".." step must also stay inside where the system takes
// it, since ".." leaves the folder a link leads to. Components, not text: /game/datas2 is not
// inside /game/datas.
#pragma once

#include "platform/files.h"

namespace platform {

bool IsInsideDirectory(const Path& directory, const Path& path);

// The file that a name of the game (either separator) names below directory, found as Windows
// finds it: leading separators collapse into the directory's, and each component names the
// existing entry that matches it without regard to case ("Data/X.dat" is an existing
// "data/x.dat"). The name is not judged here.
Path GamePath(const Path& directory, std::u16string_view name);

// A relative name (either separator) that stays below its base: not absolute, no drive or root
// name, no ".." component, not empty.
bool IsSafeRelativeName(std::u16string_view name);

}  // namespace platform
