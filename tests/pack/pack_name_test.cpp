#include "pack/pack_name.h"

#include <gtest/gtest.h>

namespace {

struct UpperCase {
  const char* input;
  const char* expected;
};

TEST(PackName, UpperCasesSingleByteLettersOnly) {
  const UpperCase cases[] = {
      {"sub\\new.dat", "SUB\\NEW.DAT"},
      {"Mixed_09-z.Ab", "MIXED_09-Z.AB"},
      // 檔 is 0x99 0x6E in GBK: its trail byte is an ASCII 'n' and must stay lower case.
      {"\x99\x6e\xb0\xb8.dat", "\x99\x6e\xb0\xb8.DAT"},
      // Trail bytes in the range of lower-case letters, then a real letter.
      {"\x81\x61\x81\x7a" "a", "\x81\x61\x81\x7a" "A"},
      // A lead byte with nothing behind it is a byte of its own; the letter before it changes.
      {"a\x81", "A\x81"},
  };
  for (const UpperCase& c : cases) EXPECT_EQ(pack::UpperCaseAnsiName(c.input), c.expected) << c.input;
}

TEST(PackName, RelativePathBecomesGbkNameWithBackslashes) {
  EXPECT_EQ(pack::PackNameFromRelativePath("新/檔案.dat"), "\xd0\xc2\\\x99\x6e\xb0\xb8.DAT");
  EXPECT_EQ(pack::PackNameFromRelativePath("a\\b/c.txt"), "A\\B\\C.TXT");
}

struct Comparison {
  const char* a;
  const char* b;
  int sign;
};

TEST(PackName, ComparesDoubleByteCharactersAsUnits) {
  const Comparison cases[] = {
      {"A", "B", -1},
      {"AB", "A", 1},
      {"A\\B", "A\\B", 0},
      {"\x81\x40", "\x81\x41", -1},
      // 0xFF is a single byte in GBK: as a unit it sorts before any double-byte character,
      // although its byte is larger than the lead byte 0x81.
      {"\xff", "\x81\x40", -1},
      {"Z", "\x81\x40", -1},
      {"\x81\x40Z", "\x81\x40", 1},
  };
  for (const Comparison& c : cases) {
    const int result = pack::CompareAnsiNames(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    const int reverse = pack::CompareAnsiNames(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

}  // namespace
