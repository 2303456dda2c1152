/*
 * Turns digests and sizes to and from text with exactly one accepted spelling each: DigestToHex
 * and DigestFromHex map 32 bytes to 64 lower-case hex digits and back, and ParseDecimal reads an
 * unsigned decimal no larger than a bound the caller chooses.
 */
#include "signing/field_text.h"

namespace signing {
namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;  // lower-case only: one spelling per digest
}

}  // namespace

std::string DigestToHex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<Digest> DigestFromHex(std::string_view text) {
  Digest digest{};
  if (text.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto high = HexDigit(text[2 * i]);
    const auto low = HexDigit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return digest;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max) {
  // Twenty digits is the length of the largest uint64 value; "0" alone is accepted, but "07" is
  // not.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check comes before multiplying, so nothing wraps: with max 255, "256" fails at the 6
    // because 25 > (255 - 6) / 10 = 24.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;  // max may be below a digit
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace signing
