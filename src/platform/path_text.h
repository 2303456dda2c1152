// File names as text. A path holds its name in the system's own form (bytes on Linux, UTF-16 on
// Windows) and our text is UTF-8, so these two are the only conversions between them anywhere:
// a path built from a narrow string, or read back with .string(), goes through the C runtime's
// locale on Windows and garbles every name that is not ASCII.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

using Path = std::filesystem::path;

Path PathFromUtf8(std::string_view utf8);
// The path in its native form ("\" between names on Windows), as UTF-8.
std::string PathToUtf8(const Path& path);
// The path with "/" between names on every system, as UTF-8 (names stored in files and messages
// that must read the same on both systems).
std::string PathToGenericUtf8(const Path& path);

}  // namespace platform
