// Text from files and the network: UTF-8, UTF-16 and the ANSI code page, and the pack's names.
// Well-formed text survives a round trip; nothing reads past its input.
#include "fuzz_support.h"
#include "pack/pack_name.h"
#include "platform/text.h"

namespace {

// Well-formed UTF-8: shortest forms, no surrogates, nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Lead bytes C0 and C1 (which could only start overlong two-byte forms), F5 to FF (beyond
    // U+10FFFF) and stray continuation bytes 80 to BF get length 0 and are refused.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5                  ? 4
                                                                        : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four;
    // C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      code = code << 6 | (trail & 0x3F);
    }
    // The least code point each length may carry; E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// UTF-16 without unpaired surrogates.
bool IsWellFormedUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate must be followed by a low one, which is then skipped; a low surrogate met
    // on its own is refused.
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::u16string fromUtf8 = platform::Utf8ToWide(bytes);
  if (IsWellFormedUtf8(bytes)) fuzz::Check(platform::WideToUtf8(fromUtf8) == bytes, "UTF-8 does not round-trip");

  const std::u16string units = fuzz::Units(bytes);
  const std::string utf8 = platform::WideToUtf8(units);
  if (IsWellFormedUtf16(units)) fuzz::Check(platform::Utf8ToWide(utf8) == units, "UTF-16 does not round-trip");

  const std::u16string fromAnsi = platform::AnsiToWide(bytes);
  const std::string ansi = platform::WideToAnsi(fromAnsi);
  // Decoded text holding U+FFFD or '?' is excused, since either may stand for bytes the code page
  // could not map; any '?' excuses it, even one in the input.
  fuzz::Check(platform::AnsiToWide(ansi) == fromAnsi || fromAnsi.find(u'\uFFFD') != std::u16string::npos ||
                  fromAnsi.find(u'?') != std::u16string::npos,
              "decoded ANSI text does not encode back to the same characters");
  // Results are dropped; these calls only have to run without reading past the input.
  platform::Utf8ToAnsi(bytes);
  platform::AnsiToUtf8(bytes);

  const std::string upper = pack::UpperCaseAnsiName(bytes);
  fuzz::Check(upper.size() == bytes.size(), "upper-casing changed a name's length");
  fuzz::Check(pack::UpperCaseAnsiName(upper) == upper, "upper-casing twice changed a name");
  fuzz::Check(pack::CompareAnsiNames(bytes, bytes) == 0, "a name differs from itself");
  pack::PackNameFromRelativePath(bytes);
  return 0;
}
