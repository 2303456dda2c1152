// Resolving names without regard to case lists a folder to find the entry a name matches. While a
// NameCaseScope lives (a patch session holds one), each folder is listed once and its names are
// kept, so that a session that creates thousands of files in one folder does not read the folder
// again for every name. The file functions of this module keep the kept names up to date as they
// create, rename and delete entries; changes made by other processes in that time are not seen,
// which is why a scope lasts one session (the game folder is locked against other sessions then).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

class NameCaseScope {
 public:
  NameCaseScope();
  ~NameCaseScope();  // the last scope to end forgets every folder
  NameCaseScope(const NameCaseScope&) = delete;
  NameCaseScope& operator=(const NameCaseScope&) = delete;
};

// Used by the file functions of this module.
namespace name_case {

// With a scope: the entry of folder whose name equals name without regard to ASCII case (the
// first in byte order when several do), or an empty optional inside when none does. Without a
// scope: nullopt (the caller lists the folder itself).
std::optional<std::optional<std::string>> Find(const Path& folder, std::string_view name);
// An entry now exists at path / no longer exists at path (cheap without a scope).
void Added(const Path& path);
void Removed(const Path& path);
// Called before a folder is removed: its kept names go with it.
void ForgetFolder(const Path& folder);

}  // namespace name_case
}  // namespace platform
