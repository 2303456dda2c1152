/*
 * Returns the system's message for the Windows codes of the two causes; renaming a file onto a
 * folder reports access denied.
 */
#include "support/system_text.h"

#include <windows.h>

#include <system_error>

#include "platform/failure.h"

namespace testsupport {

std::string CauseText(Cause cause) {
  const int code = cause == Cause::kNotADirectory ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  return platform::ErrorText(std::error_code(code, std::system_category()));
}

}  // namespace testsupport
