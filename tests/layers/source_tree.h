// The source tree these checks read: its files, their includes, which system each file is for,
// and the way a check lists what it found.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

// The folder the tests were built from.
std::filesystem::path SourceRoot();

// Calls visit for every C and C++ file below the tree's code folders (src, tools, tests, bench,
// fuzz) with its path and its name relative to the root, "/" separated. Returns how many files it
// visited; a code folder that is missing is a test failure.
std::size_t ForEachSourceFile(const std::function<void(const std::filesystem::path& path, const std::string& name)>& visit);

// One #include: the header as written, and whether in <> (a system or third-party header).
struct Include {
  std::string header;
  bool angled = false;
};

// The include a line holds; nullopt for any other line (a commented-out include among them).
std::optional<Include> IncludeOf(const std::string& line);
std::vector<Include> IncludesOf(const std::filesystem::path& path);

// The system a file is for, by its name as src/platform/ names them: X_posix.cpp, X_posix.h and
// the files below a gtk/ folder are Linux's; X_win32.cpp, X_win32.h and the files below a win32/
// folder are Windows'; every other file is built for both. Names are "/" separated.
enum class System { kBoth, kLinux, kWindows };
System SystemOf(std::string_view name);

// The lines one under the other, for a failure message.
std::string Listed(const std::vector<std::string>& lines);

}  // namespace layers
