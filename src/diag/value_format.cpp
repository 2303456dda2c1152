/*
 * Turns one value of 1, 2, 4 or 8 bytes into " = text": FormatBasicValue reads its bytes through
 * the MemoryReader into the low bytes of a 64-bit word and picks a text by length and ValueKind; a
 * character pointer's target is read in turn.
 */
#include "diag/value_format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace diag {
namespace {

constexpr std::string_view kUnreadable = " = <unreadable>";

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[64];
  // Texts longer than 63 characters are cut by snprintf.
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string FormatFour(ValueKind kind, std::uint32_t bits) {
  switch (kind) {
    case ValueKind::Float: {
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return Format(" = %f", static_cast<double>(value));
    }
    case ValueKind::Signed: return Format(" = %d", static_cast<std::int32_t>(bits));
    case ValueKind::Unsigned: return Format(" = %u", bits);
    default: return Format(" = 0X:%x", bits);
  }
}

// Exactly 32 bytes are read, so any unreadable byte among them shows the pointer instead; at most
// 31 characters are kept, even with no terminator.
std::string FormatText(std::uint64_t pointer, const MemoryReader& read) {
  char text[32];
  if (!read(pointer, text, sizeof text)) return Format(" = 0X:%llX", static_cast<unsigned long long>(pointer));
  return " = \"" + std::string(text, strnlen(text, sizeof text - 1)) + "\"";
}

std::string FormatEight(ValueKind kind, std::uint64_t bits, const MemoryReader& read) {
  switch (kind) {
    case ValueKind::Float: {
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return Format(" = %lf", value);
    }
    case ValueKind::CharPointer: return FormatText(bits, read);
    default: return Format(" = %llX", static_cast<unsigned long long>(bits));
  }
}

}  // namespace

std::string FormatBasicValue(ValueKind kind, std::size_t length, std::uint64_t address, const MemoryReader& read) {
  if (length != 1 && length != 2 && length != 4 && length != 8) return {};
  std::uint64_t bits = 0;  // little-endian: the low bytes hold a shorter value
  if (!read(address, &bits, length)) return std::string(kUnreadable);
  switch (length) {
    case 1:
    // One- and two-byte values show in hexadecimal whatever their kind.
    case 2: return Format(" = 0X:%X", static_cast<unsigned>(bits));
    case 4: return FormatFour(kind, static_cast<std::uint32_t>(bits));
    default: return FormatEight(kind, bits, read);
  }
}

}  // namespace diag
