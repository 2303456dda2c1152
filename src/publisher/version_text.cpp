/*
 * Converts game versions between text and a packed u32, either as one decimal number or as four
 * comma-separated bytes packed high to low, and prints them with commas or dots. For example,
 * "1,0,0,3" packs to 0x01000003 (16777219), and "16777219" parses to the same value.
 */
#include "publisher/version_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/version_four.h"
#include "platform/text.h"

namespace publisher {
namespace {

// Digits only, no sign or blanks, within max.
bool ParseDecimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // Ten digits are enough for 4294967295, so longer text, even with leading zeros, is refused
  // before from_chars, and the uint64 cannot overflow.
  if (text.empty() || text.size() > 10) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// Empty items are kept: "1,,2" gives three parts and a trailing comma adds an empty last part, so
// "1,0,0,3," fails as five parts.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  parts.push_back(text);
  return parts;
}

bool ParseFourParts(const std::vector<std::string_view>& parts, std::uint32_t& packed) {
  if (parts.size() != 4) return false;
  std::uint64_t value = 0;
  for (std::string_view part : parts) {
    if (!ParseDecimal(part, 255, value)) return false;
    // Each part shifts earlier ones up a byte, so the first part ends in the top byte; callers
    // pass packed as 0.
    packed = (packed << 8) | static_cast<std::uint32_t>(value);
  }
  return true;
}

}  // namespace

Outcome<std::uint32_t> ParseVersionText(std::string_view text) {
  const auto parts = SplitAtCommas(text);
  std::uint64_t value = 0;
  // Empty text is a single empty part, which fails both forms.
  if (parts.size() == 1 && ParseDecimal(parts[0], 0xFFFFFFFFu, value)) return static_cast<std::uint32_t>(value);
  std::uint32_t packed = 0;
  if (ParseFourParts(parts, packed)) return packed;
  return Outcome<std::uint32_t>::Failed("not a version: \"" + std::string(text) +
                                        "\" (expected a,b,c,d with parts 0..255, or a decimal number)");
}

std::string VersionText(std::uint32_t version) {
  return platform::WideToUtf8(engine::VersionFour::FromPacked(version).Text());
}

std::string VersionDots(std::uint32_t version) {
  std::string text = VersionText(version);
  // Every comma becomes a dot.
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

}  // namespace publisher
