// Keeps local writes inside the game directory: a path is inside a directory when, after both
// are made absolute and normalised (existing symbolic links resolved), the directory's
// components are a proper prefix of the path's. Components, not text: /game/datas2 is not inside
// /game/datas.
#pragma once

#include "platform/files.h"

namespace engine {

bool IsInsideDirectory(const platform::Path& directory, const platform::Path& path);

// A relative name (either separator) that stays below its base: not absolute, no drive or root
// name, no ".." component, not empty.
bool IsSafeRelativeName(std::u16string_view name);

}  // namespace engine
