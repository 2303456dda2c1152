// How a report shows one value of the crashed process, read from its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace diag {

// Reads bytes of the crashed process; false when any of them cannot be read.
using MemoryReader = std::function<bool(std::uint64_t address, void* buffer, std::size_t size)>;

// What the debug information says a value is, as far as its text depends on it.
enum class ValueKind {
  Float,        // a float or a double
  Signed,       // a signed integer
  Unsigned,     // an unsigned integer
  CharPointer,  // a pointer to char: shown as the text it points to
  Other,        // anything else, pointers included: shown in hexadecimal
};

// " = <value>" for a value of 1, 2, 4 or 8 bytes; nothing for other lengths. A character
// pointer shows up to 31 characters when 32 bytes at it are readable, else its own value.
std::string FormatBasicValue(ValueKind kind, std::size_t length, std::uint64_t address, const MemoryReader& read);

}  // namespace diag
