// Fields of the text files the release tools write and players read (the release manifest, the
// delta index): digests as lower-case hex and sizes as plain decimals, one spelling each, so a
// file has exactly one form for its content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signing {

using Digest = std::array<std::uint8_t, 32>;  // BLAKE2b-256

std::string DigestToHex(const Digest& digest);
// Exactly 64 lower-case hex digits.
std::optional<Digest> DigestFromHex(std::string_view text);
// Decimal digits, no sign, no leading zero, not above max.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max);

}  // namespace signing
