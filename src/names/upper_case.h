// The upper case of one UTF-16 code unit as Windows folds names when it compares them: Unicode's
// simple upper-case mapping within the Basic Multilingual Plane, one unit to one unit. The same
// table on every system (the C library's towupper follows the locale and differs between them).
#pragma once

namespace names {

char16_t UpperCaseUnit(char16_t unit);

}  // namespace names
