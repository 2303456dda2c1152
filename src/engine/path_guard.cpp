#include "engine/path_guard.h"

#include <system_error>

namespace engine {
namespace {

platform::Path Normalised(const platform::Path& path) {
  std::error_code error;
  platform::Path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  platform::Path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute;
  return resolved.lexically_normal();
}

}  // namespace

bool IsInsideDirectory(const platform::Path& directory, const platform::Path& path) {
  const platform::Path base = Normalised(directory);
  const platform::Path target = Normalised(path);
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
