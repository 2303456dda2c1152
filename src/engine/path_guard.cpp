#include "engine/path_guard.h"

#include <system_error>

namespace engine {
namespace {

platform::Path Normalised(const platform::Path& path) {
  std::error_code error;
  platform::Path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  return absolute.lexically_normal();
}

// Where the system takes a path: ".." steps out of the folder a link leads to, not back to
// the folder that holds the link.
platform::Path Resolved(const platform::Path& path) {
  std::error_code error;
  const platform::Path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  platform::Path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? platform::Path() : resolved;
}

bool HasParentStep(const platform::Path& path) {
  for (const platform::Path& component : path) {
    if (component == "..") return true;
  }
  return false;
}

bool IsBelow(const platform::Path& base, const platform::Path& target) {
  if (base.empty() || target.empty()) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) break;  // a trailing separator of the directory ends its components
    if (t == target.end() || *b != *t) return false;
  }
  for (; t != target.end(); ++t) {
    if (!t->empty() && *t != ".") return true;  // at least one component below the directory
  }
  return false;
}

}  // namespace

bool IsInsideDirectory(const platform::Path& directory, const platform::Path& path) {
  if (!IsBelow(Normalised(directory), Normalised(path))) return false;
  // A name that steps back up may pass a link on its way: it must stay inside where it leads too.
  return !HasParentStep(path) || IsBelow(Resolved(directory), Resolved(path));
}

platform::Path GamePath(const platform::Path& directory, std::u16string_view name) {
  while (!name.empty() && (name.front() == u'/' || name.front() == u'\\')) name.remove_prefix(1);
  return platform::ResolveNameCase(directory / platform::PathFromWide(name));
}

bool IsSafeRelativeName(std::u16string_view name) {
  if (name.empty() || name.front() == u'/' || name.front() == u'\\') return false;
  if (name.size() >= 2 && name[1] == u':') return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != u'/' && name[i] != u'\\') continue;
    if (name.substr(start, i - start) == u"..") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace engine
