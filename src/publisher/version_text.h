// Game versions as the publisher writes them: "a,b,c,d" (each 0..255) or the decimal u32, and the
// forms a release shows and names its files with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "publisher/outcome.h"

namespace publisher {

// The packed version; fails with the text quoted on anything else (signs, blanks, parts over 255).
Outcome<std::uint32_t> ParseVersionText(std::string_view text);

std::string VersionText(std::uint32_t version);  // "1,0,0,3"
std::string VersionDots(std::uint32_t version);  // "1.0.0.3", for file and folder names

}  // namespace publisher
