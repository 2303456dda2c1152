/*
 * Matches the publisher's glob patterns against game file names, ignoring case. MatchesPattern
 * turns both strings to wide text and to a Windows name key before globbing. IsPlayerFile is true
 * when any pattern matches, so an empty list matches nothing.
 */
#include "store/player_files.h"

#include <algorithm>

#include "names/portable_name.h"
#include "platform/text.h"

namespace store {
namespace {

// Glob matching with the last "*" remembered: on a mismatch the star takes one more character.
bool Glob(std::u16string_view pattern, std::u16string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == name[n] || (pattern[p] == u'?' && name[n] != u'/'))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos && name[starN] != u'/') {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  return Glob(names::WindowsNameKey(platform::Utf8ToWide(pattern)), names::WindowsNameKey(platform::Utf8ToWide(name)));
}

bool IsPlayerFile(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return MatchesPattern(p, name); });
}

}  // namespace store
