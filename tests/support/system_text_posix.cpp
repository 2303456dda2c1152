/*
 * Returns the system's message for ENOTDIR or EISDIR, the errno values Linux reports for the two
 * causes.
 */
#include "support/system_text.h"

#include <cerrno>
#include <system_error>

#include "platform/failure.h"

namespace testsupport {

std::string CauseText(Cause cause) {
  const int code = cause == Cause::kNotADirectory ? ENOTDIR : EISDIR;
  return platform::ErrorText(std::error_code(code, std::system_category()));
}

}  // namespace testsupport
