/*
 * Formats patchctl's output: JSON and plain lines go to standard output as raw bytes, each
 * followed by one newline, and warnings go to standard error with the "patchctl: warning:" prefix.
 * Text conversion is left to the platform helpers.
 */
#include "output.h"

#include <unistd.h>

#include <cstdio>

#include "platform/text.h"

namespace patchctl {

std::string Utf8(std::u16string_view wide) { return platform::WideToUtf8(wide); }
std::u16string Wide(std::string_view utf8) { return platform::Utf8ToWide(utf8); }

void PrintJson(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced rather than aborting the output.
  std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintLine(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

void Warn(const std::string& text) { std::fprintf(stderr, "patchctl: warning: %s\n", text.c_str()); }

// isatty returns 1 only for a terminal, so a pipe or file counts as not a terminal.
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace patchctl
