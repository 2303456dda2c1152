#include "support/system_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <system_error>

#include "platform/failure.h"
#include "platform/files.h"

namespace testsupport {

std::string CauseText(Cause cause) {
#ifdef _WIN32
  const int code = cause == Cause::kNotADirectory ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
#else
  const int code = cause == Cause::kNotADirectory ? ENOTDIR : EISDIR;
#endif
  return platform::ErrorText(std::error_code(code, std::system_category()));
}

std::string NativeName(std::string_view utf8) {
  return platform::PathToUtf8(platform::PathFromUtf8(utf8).make_preferred());
}

std::u16string NativeName(std::u16string_view name) {
  return platform::PathToWide(platform::PathFromWide(name).make_preferred());
}

}  // namespace testsupport
