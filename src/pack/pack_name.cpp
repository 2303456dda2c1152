/*
 * Handles ANSI-code-page names one character at a time. A lead byte followed by a non-zero byte is
 * one two-byte unit, so upper-casing changes only single-byte letters and comparison treats a
 * double-byte character as one value. PackNameFromRelativePath turns "/" into "\", converts UTF-8
 * to the code page, then upper-cases.
 */
#include "pack/pack_name.h"

#include <cstdint>

#include "platform/text.h"

namespace pack {

namespace {

// Length of the character at position i: 2 for a lead byte with a trail byte behind it.
std::size_t CharLength(std::string_view text, std::size_t i) {
  const bool lead = platform::IsAnsiLeadByte(static_cast<std::uint8_t>(text[i]));
  // A lead byte at the very end, or one followed by a zero byte, counts as one byte, so reading i
  // + 1 never passes the text.
  return lead && i + 1 < text.size() && text[i + 1] != '\0' ? 2 : 1;
}

std::uint32_t CharUnit(std::string_view text, std::size_t i, std::size_t length) {
  const auto first = static_cast<std::uint8_t>(text[i]);
  if (length == 1) return first;
  // The lead byte goes high: 0x81 0x40 gives 0x8140, which is above every single-byte unit.
  return (static_cast<std::uint32_t>(first) << 8) | static_cast<std::uint8_t>(text[i + 1]);
}

}  // namespace

std::string UpperCaseAnsiName(std::string_view name) {
  std::string upper(name);
  for (std::size_t i = 0; i < upper.size();) {
    const std::size_t length = CharLength(upper, i);
    if (length == 1 && upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    i += length;
  }
  return upper;
}

int CompareAnsiNames(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t lengthA = CharLength(a, i);
    const std::size_t lengthB = CharLength(b, j);
    const std::uint32_t unitA = CharUnit(a, i, lengthA);
    const std::uint32_t unitB = CharUnit(b, j, lengthB);
    if (unitA != unitB) return unitA < unitB ? -1 : 1;
    i += lengthA;
    j += lengthB;
  }
  // When one name is a prefix of the other, the longer one sorts after it.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string PackNameFromRelativePath(std::string_view utf8Relative) {
  std::string native(utf8Relative);
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return UpperCaseAnsiName(platform::Utf8ToAnsi(native));
}

}  // namespace pack
