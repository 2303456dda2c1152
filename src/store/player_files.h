// The files the game itself rewrites (its settings, its logs), named by the publisher's patterns:
// a player installs them when they are missing and otherwise never reports nor touches them, so
// that a player's settings survive every check and repair.
#pragma once

#include <string_view>
#include <vector>
#include <string>

namespace store {

// Whether the pattern matches a game file's name (UTF-8, "/" between folders): "*" stands for any
// run of characters within one folder level, "?" for one character; names compare as Windows
// finds files, without regard to case.
bool MatchesPattern(std::string_view pattern, std::string_view name);
bool IsPlayerFile(const std::vector<std::string>& patterns, std::string_view name);

}  // namespace store
