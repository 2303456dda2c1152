// The ANSI conversions hold exactly to code page 936, so that a name written on one system
// reads the same on every other: each two-byte code and each character of the basic plane
// converts as the table says, and what the table does not hold becomes the default character.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform;
using namespace std::string_view_literals;

struct TableRow {
  std::uint8_t lead;
  std::u16string_view characters;  // trail bytes 0x40-0xFE; \0 where nothing is assigned
};

constexpr TableRow kTwoByteTable[] = {
#include "cp936_table.inc"
};

constexpr std::uint8_t kFirstTrail = 0x40;
constexpr char16_t kEuroSign = u'\u20AC';
const std::u16string kDefault(1, char16_t(kDefaultChar));

std::string Bytes(std::uint8_t lead, std::uint8_t trail) {
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The table's bytes for every character it assigns, the euro sign's single byte included.
std::map<char16_t, std::string> EncodingsOfTheTable() {
  std::map<char16_t, std::string> encodings{{kEuroSign, "\x80"}};
  for (const TableRow& row : kTwoByteTable) {
    for (std::size_t i = 0; i < row.characters.size(); ++i) {
      if (row.characters[i] != u'\0') encodings[row.characters[i]] = Bytes(row.lead, kFirstTrail + i);
    }
  }
  return encodings;
}

TEST(CodePage936Test, TableCoversEveryLeadAndTrailByte) {
  ASSERT_EQ(std::size(kTwoByteTable), 0xFEu - 0x81u + 1);
  for (std::size_t i = 0; i < std::size(kTwoByteTable); ++i) {
    EXPECT_EQ(kTwoByteTable[i].lead, 0x81 + i);
    EXPECT_EQ(kTwoByteTable[i].characters.size(), 0xFEu - kFirstTrail + 1) << "lead " << i;
  }
}

TEST(CodePage936Test, DecodesEveryTwoByteCodeAsTheTableSays) {
  for (const TableRow& row : kTwoByteTable) {
    for (std::size_t i = 0; i < row.characters.size(); ++i) {
      const std::uint8_t trail = static_cast<std::uint8_t>(kFirstTrail + i);
      const char16_t assigned = row.characters[i];
      // 0x7F is no trail byte: the lead alone is refused and DEL stays itself.
      const std::u16string expected = trail == 0x7F ? kDefault + u"\x7F"
                                      : assigned == u'\0' ? kDefault
                                                          : std::u16string(1, assigned);
      EXPECT_EQ(AnsiToWide(Bytes(row.lead, trail)), expected) << std::hex << int(row.lead) << " " << int(trail);
    }
  }
}

TEST(CodePage936Test, EncodesEveryBasicPlaneCharacterAsTheTableSaysAndBack) {
  const std::map<char16_t, std::string> encodings = EncodingsOfTheTable();
  for (char32_t code = 0x80; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;  // halves of a pair, not characters
    const std::u16string character(1, static_cast<char16_t>(code));
    const auto found = encodings.find(static_cast<char16_t>(code));
    const std::string expected = found == encodings.end() ? std::string(1, kDefaultChar) : found->second;
    const std::string bytes = WideToAnsi(character);
    ASSERT_EQ(bytes, expected) << "U+" << std::hex << int(code);
    if (found != encodings.end()) {
      EXPECT_EQ(AnsiToWide(bytes), character) << "U+" << std::hex << int(code);
    }
  }
}

TEST(CodePage936Test, SingleBytesAndBrokenPairs) {
  struct Case {
    std::string ansi;
    std::u16string wide;
  };
  const std::vector<Case> cases = {
      {std::string("\0\x01 ~\x7F", 5), std::u16string(u"\0\x01 ~\x7F", 5)},
      {"\x80", u"\u20AC"},
      {"a\xFF" "b", u"a?b"},
      {"a\x81", u"a?"},                         // a lead byte cut off at the end
      {"\x81" "0", u"?0"},                      // a lead byte before a byte that is no trail byte
      {"\xAA\xA1" "b", u"?b"},                  // the user-defined area: one character, refused
      {"\xFE\x50\xB5\xE7", u"?\u7535"},         // assigned only in the private use area
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToWide(c.ansi), c.wide) << c.ansi;
}

TEST(CodePage936Test, RefusesPrivateUseCharactersWhenEncoding) {
  EXPECT_EQ(WideToAnsi(u"a\uE000\uE4C6\uE815\uF8F5b"), "a????b");
  EXPECT_EQ(WideToAnsi(u"\u20AC5"), "\x80" "5");
}

}  // namespace
