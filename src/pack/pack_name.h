// Names inside the data pack: relative paths in the ANSI code page with "\" between
// components, upper-cased and compared with double-byte characters kept whole.
#pragma once

#include <string>
#include <string_view>

namespace pack {

// Upper-cases the single-byte letters of an ANSI-code-page name. A lead byte and its trail byte
// stay together and are never changed, even when the trail byte looks like an ASCII letter.
std::string UpperCaseAnsiName(std::string_view name);

// Byte order of two names, a double-byte character compared as one unit (lead byte high).
// Negative, zero or positive like strcmp; case-sensitive.
int CompareAnsiNames(std::string_view a, std::string_view b);

// The pack name of a file below the pack's source directory: the UTF-8 relative path with
// "/" or "\" separators becomes the upper-cased ANSI name with "\" separators.
std::string PackNameFromRelativePath(std::string_view utf8Relative);

}  // namespace pack
