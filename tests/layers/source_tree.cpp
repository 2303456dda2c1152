/*
 * Walks the tree's code folders for C and C++ files, pulls each file's #include directives out
 * with a regex, and sorts a file to Windows, Linux or both by its name. ForEachSourceFile hands
 * the visitor each root-relative "/" name, the form SystemOf reads.
 */
#include "layers/source_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "platform/path_text.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

bool IsSource(const fs::path& path) {
  static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  // The extension match is case-sensitive, so "a.CPP" is skipped.
  return kinds.contains(platform::PathToUtf8(path.extension()));
}

}  // namespace

fs::path SourceRoot() { return platform::PathFromUtf8(AUTOPATCH_SOURCE_DIR); }

std::size_t ForEachSourceFile(const std::function<void(const fs::path& path, const std::string& name)>& visit) {
  const fs::path root = SourceRoot();
  std::size_t files = 0;
  for (const char* top : {"src", "tools", "tests", "bench", "fuzz"}) {
    if (!fs::exists(root / top)) {
      // The failure is recorded but the other folders are still scanned.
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

std::optional<Include> IncludeOf(const std::string& line) {
  // The closing delimiter need not match the opening one, and a "//" before "#" fails the anchor.
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::smatch match;
  if (!std::regex_search(line, match, directive)) return std::nullopt;
  return Include{match[2], match[1] == "<"};
}

std::vector<Include> IncludesOf(const fs::path& path) {
  std::vector<Include> includes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (std::optional<Include> include = IncludeOf(line)) includes.push_back(*include);
  }
  return includes;
}

System SystemOf(std::string_view name) {
  // With no "/", rfind gives npos, and npos + 1 wraps to 0. For "src/win32/x.cpp", folders is
  // "/src/win32/" and stem is "x". The leading "/" lets a top-level win32/ match.
  const std::string folders = "/" + std::string(name.substr(0, name.rfind('/') + 1));
  const std::string_view file = name.substr(name.rfind('/') + 1);
  const std::string_view stem = file.substr(0, file.rfind('.'));
  // Windows is tested first, so "gtk/a_win32.cpp" counts as Windows.
  if (stem.ends_with("_win32") || folders.find("/win32/") != std::string::npos) return System::kWindows;
  if (stem.ends_with("_posix") || folders.find("/gtk/") != std::string::npos) return System::kLinux;
  return System::kBoth;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string all;
  // Every line, the last included, ends in "\n".
  for (const auto& line : lines) all += line + "\n";
  return all;
}

}  // namespace layers
