// The source tree these checks read: its files and the way a check lists what it found.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace layers {

// The folder the tests were built from.
std::filesystem::path SourceRoot();

// Calls visit for every C and C++ file below the tree's code folders (src, tools, tests, bench,
// fuzz) with its path and its name relative to the root, "/" separated. Returns how many files it
// visited; a code folder that is missing is a test failure.
std::size_t ForEachSourceFile(const std::function<void(const std::filesystem::path& path, const std::string& name)>& visit);

// The lines one under the other, for a failure message.
std::string Listed(const std::vector<std::string>& lines);

}  // namespace layers
