#include "layers/source_tree.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/path_text.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

bool IsSource(const fs::path& path) {
  static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  return kinds.contains(platform::PathToUtf8(path.extension()));
}

}  // namespace

fs::path SourceRoot() { return platform::PathFromUtf8(AUTOPATCH_SOURCE_DIR); }

std::size_t ForEachSourceFile(const std::function<void(const fs::path& path, const std::string& name)>& visit) {
  const fs::path root = SourceRoot();
  std::size_t files = 0;
  for (const char* top : {"src", "tools", "tests", "bench", "fuzz"}) {
    if (!fs::exists(root / top)) {
      ADD_FAILURE() << "no " << top << " folder in " << platform::PathToUtf8(root);
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++files;
      visit(entry.path(), platform::PathToGenericUtf8(entry.path().lexically_relative(root)));
    }
  }
  return files;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

}  // namespace layers
