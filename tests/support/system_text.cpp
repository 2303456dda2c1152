/*
 * Rewrites a relative name written with "/" into the system's own separator by turning it into a
 * path and calling make_preferred, in either UTF-8 or UTF-16.
 */
#include "support/system_text.h"

#include "platform/files.h"
#include "platform/path_text.h"

namespace testsupport {

std::string NativeName(std::string_view utf8) {
  return platform::PathToUtf8(platform::PathFromUtf8(utf8).make_preferred());
}

std::u16string NativeName(std::u16string_view name) {
  return platform::PathToWide(platform::PathFromWide(name).make_preferred());
}

}  // namespace testsupport
