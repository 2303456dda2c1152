/*
 * Tests conversion between UTF-16 strings, the ANSI code page (GBK in these cases) and UTF-8,
 * including the default character for text that cannot be converted. It also covers GBK lead
 * bytes, printf-style FormatText, the UTF-16 little-endian byte helpers and DecodeTextFile, which
 * picks the encoding of a text file's bytes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

TEST(TextTest, ConvertsChineseBetweenAllThreeForms) {
  struct Case {
    std::u16string wide;
    std::string gbk;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {u"", "", ""},
      {u"abc", "abc", "abc"},
      {u"电信", "\xB5\xE7\xD0\xC5", "\xE7\x94\xB5\xE4\xBF\xA1"},
      {u"新\\檔案.DAT", "\xD0\xC2\\\x99n\xB0\xB8.DAT", "\xE6\x96\xB0\\\xE6\xAA\x94\xE6\xA1\x88.DAT"},
  };
  // Every case is checked in all six directions between the three forms.
  for (const Case& c : cases) {
    EXPECT_EQ(WideToAnsi(c.wide), c.gbk);
    EXPECT_EQ(AnsiToWide(c.gbk), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk);
    EXPECT_EQ(AnsiToUtf8(c.gbk), c.utf8);
  }
}

TEST(TextTest, SubstitutesTheDefaultCharacterForWhatCannotBeConverted) {
  // Hangul has no place in GBK.
  EXPECT_EQ(WideToAnsi(u"a한b"), std::string("a") + kDefaultChar + "b");
  // 0xFF is never a GBK byte; a lead byte cut off at the end is not a character either.
  EXPECT_EQ(AnsiToWide("a\xFF"
                       "b"),
            std::u16string(u"a") + char16_t(kDefaultChar) + u"b");
  // A lead byte at the end with no byte after it gives exactly one default character.
  EXPECT_EQ(AnsiToWide("a\xB5"), std::u16string(u"a") + char16_t(kDefaultChar));
}

TEST(TextTest, KeepsCharactersBeyondTheBasicPlaneThroughUtf8) {
  const std::u16string wide = u"\U0001F600";
  // A character beyond the basic plane takes two UTF-16 code units, a surrogate pair, and UTF-8
  // must keep both.
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
}

TEST(TextTest, RecognisesGbkLeadBytes) {
  // In these checks 0x81 and 0xB5 are lead bytes, while ASCII, 0x80 and 0xFF are not.
  EXPECT_FALSE(IsAnsiLeadByte('a'));
  EXPECT_FALSE(IsAnsiLeadByte(0x80));
  EXPECT_TRUE(IsAnsiLeadByte(0x81));
  EXPECT_TRUE(IsAnsiLeadByte(0xB5));
  EXPECT_FALSE(IsAnsiLeadByte(0xFF));
}

// Arguments come as a braced list of int64, uint64 and strings. Widths, zero padding, left
// alignment and %% work as in printf, and %-4s pads by characters, so 区 followed by three blanks
// fills four places.
TEST(TextTest, FormatsLikePrintf) {
  using I = std::int64_t;
  using U = std::uint64_t;
  EXPECT_EQ(FormatText(u"%d,%d,%d,%d", {I{8}, I{12}, I{22}, I{15}}), u"8,12,22,15");
  EXPECT_EQ(FormatText(u"%s%s%s Crash.txt", {u"/game/", u"vovUdede", u".exe"}), u"/game/vovUdede.exe Crash.txt");
  EXPECT_EQ(FormatText(u"错误：%s", {u"无法连接"}), u"错误：无法连接");
  EXPECT_EQ(FormatText(u"%u%%", {U{4294967295u}}), u"4294967295%");
  EXPECT_EQ(FormatText(u"%ld", {I{-3}}), u"-3");
  EXPECT_EQ(FormatText(u"%08x", {U{0xBEEF}}), u"0000beef");
  EXPECT_EQ(FormatText(u"[%5d]", {I{42}}), u"[   42]");
  EXPECT_EQ(FormatText(u"[%-4s]", {u"区"}), u"[区   ]");
}

TEST(TextTest, Utf16LeBytesLowByteFirstAndAnOddLastByteDropped) {
  // Each code unit is written low byte first, and a surrogate pair is written as two units, so
  // three characters give 8 bytes.
  const std::string bytes = WideToUtf16LeBytes(u"A\u66F4\U0001F600");
  EXPECT_EQ(bytes, std::string("A\0\xF4\x66\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(Utf16LeBytesToWide(bytes), u"A\u66F4\U0001F600");
  // A last odd byte is dropped when decoding.
  EXPECT_EQ(Utf16LeBytesToWide(bytes + "\x41"), u"A\u66F4\U0001F600");
  EXPECT_EQ(Utf16LeBytesToWide(""), u"");
}

std::string Utf16File(const std::u16string& text) { return "\xFF\xFE" + WideToUtf16LeBytes(text); }

// The agreement file in either encoding gives the same text.
TEST(TextTest, TextFilesDecodeFromUtf16WithAMarkOrFromTheAnsiCodePage) {
  const std::u16string text = u"用户协议\r\n第一条 本协议由玩家与运营方订立。\r\nEnd.";
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // A leading FF FE mark selects UTF-16 little-endian and anything else is read in the ANSI code
  // page. In either encoding the text ends at the first NUL, and a single byte is too short to be
  // a mark.
  const Case cases[] = {
      {"utf-16 with mark", Utf16File(text), text},
      {"ansi code page", WideToAnsi(text), text},
      {"utf-16, odd trailing byte left out", Utf16File(text) + "A", text},
      {"utf-16, text stops at a NUL", Utf16File(u"ab") + std::string("\0\0", 2) + "c\0", u"ab"},
      {"ansi, text stops at a NUL", std::string("ab\0cd", 5), u"ab"},
      {"empty file", "", u""},
      {"one byte", "x", u"x"},
      {"only the mark", "\xFF\xFE", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.expected) << c.name;
}

}  // namespace
