// What the system says in a failure report. The two systems word the same event differently
// (opening a file below a file is "Not a directory" on Linux and "path not found" on Windows) and
// name files with their own separator, so a test names the event and the file, never the text.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

enum class Cause {
  kNotADirectory,  // a file stands where a folder of the path should be
  kIsADirectory,   // a file is renamed onto a folder
};

// The system's own words for the cause, as a failure report gives them.
std::string CauseText(Cause cause);

// A relative name written with "/" as the system writes it ("sub\a.dat" on Windows).
std::string NativeName(std::string_view utf8);
std::u16string NativeName(std::u16string_view name);

}  // namespace testsupport
