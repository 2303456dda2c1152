/*
 * Converts a four-part version between "a,b,c,d" text, its parts and a u32 packed with a in the
 * top byte. Parse splits the text at up to three commas and reads each piece with an atoi-like
 * reader. Of truncates each piece to 8 bits, so "256" becomes 0 and "-1" becomes 255. Packed and
 * FromPacked are inverses.
 */
#include "engine/version_four.h"

#include <cstdlib>

#include "platform/text.h"

namespace engine {
namespace {

// Reads a piece like atoi: leading blanks, an optional sign, then digits up to the first other
// character; no digits give 0.
int ReadPiece(std::u16string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && (piece[i] == u' ' || (piece[i] >= u'\t' && piece[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
  long long value = 0;
  for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i) {
    value = value * 10 + (piece[i] - u'0');
    // Saturates at INT_MAX; with a minus sign the result is -2147483647.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // atoi's result is undefined beyond int
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

VersionFour VersionFour::Parse(std::u16string_view text) {
  int values[4] = {0, 0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    // Only three commas split, so in "1,2,3,4,5" d comes from "4,5" and reads 4.
    const std::size_t comma = part < 3 ? text.find(u',') : std::u16string_view::npos;
    values[part] = ReadPiece(text.substr(0, comma));
    if (comma == std::u16string_view::npos) break;  // missing parts stay 0
    text.remove_prefix(comma + 1);
  }
  return Of(values[0], values[1], values[2], values[3]);
}

int VersionFour::ParseInteger(std::u16string_view text) { return ReadPiece(text); }

VersionFour VersionFour::FromPacked(std::uint32_t packed) {
  // The top byte goes to parts[0]: 0x01020304 gives 1,2,3,4.
  return VersionFour{{static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
                      static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)}};
}

VersionFour VersionFour::Of(int a, int b, int c, int d) {
  // The casts keep the low 8 bits: 300 becomes 44 and -1 becomes 255.
  return VersionFour{{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                      static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)}};
}

std::uint32_t VersionFour::Packed() const {
  return (std::uint32_t{parts[0]} << 24) | (std::uint32_t{parts[1]} << 16) |
         (std::uint32_t{parts[2]} << 8) | std::uint32_t{parts[3]};
}

std::u16string VersionFour::Text() const {
  // Each part is 0..255, so the text reads back through Parse to the same parts.
  return platform::FormatText(u"%d,%d,%d,%d",
                              {std::int64_t{parts[0]}, std::int64_t{parts[1]},
                               std::int64_t{parts[2]}, std::int64_t{parts[3]}});
}

}  // namespace engine
