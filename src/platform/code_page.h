// The conversions between wide text and the ANSI code page, by the system's own converter. A
// character the other side cannot hold becomes kDefaultChar, and the rest goes on.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string CodePageToWide(std::string_view ansi);
std::string WideToCodePage(std::u16string_view wide);

}  // namespace platform
