// Output conventions of patchctl: UTF-8 on the terminal, JSON with --json, a one-line error on
// standard error and a non-zero exit code on failure.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "publisher/outcome.h"

namespace patchctl {

// Thrown by a command to end the program with a message and an exit code.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, int exitCode = 1)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// The value of a publisher operation; its failure ends the command with its message.
template <typename T>
T ValueOrFail(publisher::Outcome<T> outcome) {
  if (!outcome) throw CommandError(outcome.error());
  return std::move(outcome.value());
}

// UTF-8 for the terminal and JSON.
std::string Utf8(std::u16string_view wide);
std::u16string Wide(std::string_view utf8);

void PrintJson(const nlohmann::json& value);
void PrintLine(std::string_view utf8);
// "patchctl: warning: TEXT" on standard error: the command goes on.
void Warn(const std::string& text);

// Keys in the order they were added, for outputs whose key order is documented. A template, so
// that a braced list still goes to the overload above instead of being ambiguous.
template <typename Json>
  requires std::same_as<Json, nlohmann::ordered_json>
void PrintJson(const Json& value) {
  PrintLine(value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// True when standard output is a terminal (progress bars instead of plain lines).
bool StdoutIsTerminal();

}  // namespace patchctl
