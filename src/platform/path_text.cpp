#include "platform/path_text.h"

namespace platform {
namespace {

std::string FromChar8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// char8_t text is read as UTF-8 on every system, whatever the C runtime's locale.
Path PathFromUtf8(std::string_view utf8) { return Path(std::u8string(utf8.begin(), utf8.end())); }

std::string PathToUtf8(const Path& path) { return FromChar8(path.u8string()); }

std::string PathToGenericUtf8(const Path& path) { return FromChar8(path.generic_u8string()); }

}  // namespace platform
