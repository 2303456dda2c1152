// The agreement text in both encodings the file may have.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "ui/dialogs/licence_dlg.h"

namespace ui {
namespace {

// Builds a UTF-16LE file as the decoder expects it: the FF FE mark, then each code unit low byte
// first, so u"ab" becomes FF FE 61 00 62 00.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST(DecodeLicenceTextTest, BothEncodingsGiveTheSameText) {
  const std::u16string text = u"用户协议\r\n第一条 本协议由玩家与运营方订立。\r\nEnd.";
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // Each case gives raw file bytes and the text expected back: an odd trailing byte after UTF-16
  // is dropped, decoding stops at the first NUL, and a lone mark gives empty text.
  const Case cases[] = {
      {"utf-16 with mark", Utf16File(text), text},
      {"ansi code page", platform::WideToAnsi(text), text},
      {"utf-16, odd trailing byte left out", Utf16File(text) + "A", text},
      {"utf-16, text stops at a NUL", Utf16File(u"ab") + std::string("\0\0", 2) + "c\0", u"ab"},
      {"ansi, text stops at a NUL", std::string("ab\0cd", 5), u"ab"},
      {"empty file", "", u""},
      {"one byte", "x", u"x"},
      {"only the mark", "\xFF\xFE", u""},
  };
  // The case name goes into the failure message, so a mismatch shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(DecodeLicenceText(c.bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace ui
