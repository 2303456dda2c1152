#include "platform/path_guard.h"

#include <system_error>

namespace platform {
namespace {

Path Normalised(const Path& path) {
  std::error_code error;
  Path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  return absolute.lexically_normal();
}

// Where the system takes a path: ".." steps out of the folder a link leads to, not back to
// the folder that holds the link.
Path Resolved(const Path& path) {
  std::error_code error;
  const Path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  Path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? Path() : resolved;
}

bool HasParentStep(const Path& path) {
  for (const Path& component : path) {
    if (component == "..") return true;
  }
  return false;
}

bool IsBelow(const Path& base, const Path& target) {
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

bool IsInsideDirectory(const Path& directory, const Path& path) {
  if (!IsBelow(Normalised(directory), Normalised(path))) return false;
  // A name that steps back up may pass a link on its way: it must stay inside where it leads too.
  return !HasParentStep(path) || IsBelow(Resolved(directory), Resolved(path));
}

Path GamePath(const Path& directory, std::u16string_view name) {
  while (!name.empty() && (name.front() == u'/' || name.front() == u'\\')) name.remove_prefix(1);
  return ResolveNameCase(directory / PathFromWide(name));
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

}  // namespace platform
