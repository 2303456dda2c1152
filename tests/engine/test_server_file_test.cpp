/*
 * Tests the pair list kept in TestServerFile and the Scramble/Unscramble byte transform it stores
 * with. The file layout, as the expected bytes show, is a 32-bit pair count, then two strings per
 * pair. Each string is a 32-bit length followed by that many scrambled ANSI bytes, its terminating
 * zero included. The helpers below build such bytes by hand, so Save output can be compared byte
 * for byte and damaged files can be fed to Load.
 */
#include "engine/test_server_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

using engine::kScrambleKey;
using engine::TestServerFile;
using namespace std::string_literals;

// Writes the lowest byte first, so 2 becomes "\x02\0\0\0", the order the count and length fields
// use.
std::string U32(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
  return out;
}

// Each call starts again from the first key byte, matching how Save scrambles every string on its
// own.
std::string Scrambled(std::string bytes) {
  auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
  engine::Scramble(data, data, static_cast<int>(bytes.size()));
  return bytes;
}

// The length counts every byte passed in, so the caller's appended zero is included: "r\0" gives
// length 2.
std::string EncodedString(std::string ansiWithZero) {
  const std::string length = U32(static_cast<std::uint32_t>(ansiWithZero.size()));
  return length + Scrambled(std::move(ansiWithZero));
}

TEST(ScrambleTest, UnscrambleUndoesScrambleForEveryByteValue) {
  std::vector<std::uint8_t> all(256 * 3);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> scrambled(all.size()), restored(all.size());
  engine::Scramble(all.data(), scrambled.data(), static_cast<int>(all.size()));
  EXPECT_EQ(scrambled[0], static_cast<std::uint8_t>('p'));
  EXPECT_EQ(scrambled[17], static_cast<std::uint8_t>(17 + 'u'));
  EXPECT_EQ(scrambled[255], static_cast<std::uint8_t>(255 + 'b'));
  engine::Unscramble(scrambled.data(), restored.data(), static_cast<int>(all.size()));
  EXPECT_EQ(restored, all);
  // Zero and negative lengths must leave the buffer as it was.
  std::uint8_t untouched = 7;
  engine::Scramble(&untouched, &untouched, 0);
  engine::Scramble(&untouched, &untouched, -1);
  EXPECT_EQ(untouched, 7);
}

class TestServerFileTest : public testsupport::Sandbox {};

TEST_F(TestServerFileTest, EmptyListIsFourZeroBytesBothWays) {
  Write("TestServer.dat", std::string(4, '\0'));
  TestServerFile list;
  ASSERT_TRUE(list.Load("TestServer.dat"));
  EXPECT_TRUE(list.pairs().empty());
  ASSERT_TRUE(list.Save("copy.dat"));
  EXPECT_EQ(Read("copy.dat"), std::string(4, '\0'));
}

TEST_F(TestServerFileTest, SavesEachStringScrambledFromTheFirstKeyByte) {
  TestServerFile list;
  ASSERT_TRUE(list.AddIfMissing(u"a", u""));
  ASSERT_TRUE(list.AddIfMissing(u"电信一区", u"精英测试服"));
  ASSERT_TRUE(list.Save("TestServer.dat"));
  std::string expected = U32(2);
  // The one-character name plus its zero takes length 2, each byte shifted by the key byte at its
  // position.
  expected += U32(2) + std::string{static_cast<char>('a' + kScrambleKey[0]), static_cast<char>(kScrambleKey[1])};
  // An empty string is stored as its zero alone, so its length is 1.
  expected += U32(1) + std::string{static_cast<char>(kScrambleKey[0])};
  expected += EncodedString(platform::WideToAnsi(u"电信一区") + '\0');
  expected += EncodedString(platform::WideToAnsi(u"精英测试服") + '\0');
  EXPECT_EQ(Read("TestServer.dat"), expected);

  TestServerFile reloaded;
  ASSERT_TRUE(reloaded.Load("TestServer.dat"));
  EXPECT_EQ(reloaded.pairs(), list.pairs());
  EXPECT_TRUE(reloaded.Contains(u"电信一区", u"精英测试服"));
  EXPECT_FALSE(reloaded.Contains(u"精英测试服", u"电信一区"));
  EXPECT_FALSE(reloaded.Contains(u"A", u""));  // exact comparison
}

TEST_F(TestServerFileTest, AddIfMissingAddsEachPairOnce) {
  TestServerFile list;
  EXPECT_TRUE(list.AddIfMissing(u"r", u"s"));
  // An identical pair still reports success but is not added a second time.
  EXPECT_TRUE(list.AddIfMissing(u"r", u"s"));
  EXPECT_TRUE(list.AddIfMissing(u"r", u"t"));
  EXPECT_EQ(list.pairs().size(), 2u);
}

TEST_F(TestServerFileTest, ReadsAStringUpToTheLengthLimit) {
  // The longest string Load accepts is one byte under the limit, with room left for its zero.
  std::string longest(engine::kMaxEncodedStringBytes - 1, 'x');
  Write("limit.dat", U32(1) + EncodedString(longest + '\0') + EncodedString(std::string(1, '\0')));
  TestServerFile list;
  ASSERT_TRUE(list.Load("limit.dat"));
  EXPECT_EQ(list.pairs().at(0).first.size(), longest.size());

  // A string that would make such a file unreadable is not taken in.
  EXPECT_FALSE(list.AddIfMissing(std::u16string(engine::kMaxEncodedStringBytes, u'y'), u"s"));
  EXPECT_FALSE(list.AddIfMissing(u"r", std::u16string(engine::kMaxEncodedStringBytes / 2, u'区')));
  EXPECT_EQ(list.pairs().size(), 1u);
}

TEST_F(TestServerFileTest, RefusesCorruptFilesWithoutTouchingTheList) {
  const std::string goodPair = EncodedString("r\0"s) + EncodedString("s\0"s);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Every case must fail Load, and the pair added beforehand must survive. So Load keeps nothing
  // unless the whole file parses.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"count cut short", "\0\0"s},
      {"pair missing", U32(1)},
      {"second pair missing", U32(2) + goodPair},
      {"length 5000", U32(1) + U32(5000) + std::string(5000, 'x') + EncodedString("s\0"s)},
      {"length 1023", U32(1) + EncodedString(std::string(1022, 'x') + '\0') + EncodedString("s\0"s)},
      {"length beyond the end", U32(1) + U32(40) + "abc"},
      {"huge length", U32(1) + U32(0xFFFFFFFF) + "abc"},
      {"huge count", U32(0xFFFFFFFF) + goodPair},
  };
  for (const Case& c : cases) {
    Write("bad.dat", c.bytes);
    TestServerFile list;
    list.AddIfMissing(u"kept", u"pair");
    EXPECT_FALSE(list.Load("bad.dat")) << c.name;
    EXPECT_EQ(list.pairs().size(), 1u) << c.name;
  }
  TestServerFile list;
  EXPECT_FALSE(list.Load("missing.dat"));
}

TEST_F(TestServerFileTest, StringEndsAtItsFirstZeroAndLoadAppends) {
  // A zero length with no bytes reads as an empty string. The first string stops at its first zero
  // and ignores "cd".
  Write("zero.dat", U32(1) + EncodedString("ab\0cd\0"s) + EncodedString(""));
  TestServerFile list;
  list.AddIfMissing(u"first", u"pair");
  ASSERT_TRUE(list.Load("zero.dat"));
  ASSERT_EQ(list.pairs().size(), 2u);
  EXPECT_EQ(list.pairs()[1], TestServerFile::Pair(u"ab", u""));
}

// A Save that fails must leave the existing file's bytes untouched.
TEST_F(TestServerFileTest, SaveRefusesAReadOnlyFile) {
  Write("ro.dat", std::string(4, '\0'));
  ASSERT_TRUE(platform::SetReadOnly("ro.dat"));
  TestServerFile list;
  list.AddIfMissing(u"r", u"s");
  EXPECT_FALSE(list.Save("ro.dat"));
  EXPECT_EQ(Read("ro.dat"), std::string(4, '\0'));
}

}  // namespace
