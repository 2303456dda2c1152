/*
 * Tests pin down pack::PackIndex and its helpers: the name hash, the scrambler, the exact
 * serialized bytes, refusal of damaged headers, reads from the name area, and lookup by name.
 * ReadIndexFile writes the bytes to a real Datas.sai and reads them back through PackIndex::Read,
 * so format checks take the same file path as a real pack. Lookup needs AddEntry, then SortByHash,
 * then TakeLookupCopy, in that order, before Lookup is called. The only shared state is the
 * constant kOneEntryIndex.
 */
#include "pack/pack_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

using namespace std::string_literals;

// The name is a std::string so that a name with an embedded zero byte keeps every byte.
struct HashCase {
  std::string name;
  std::uint32_t hash;
};

// Reads an index file holding these bytes; nullopt when the index refuses them.
std::optional<pack::PackIndex> ReadIndexFile(const std::string& bytes) {
  // Each call gets a fresh directory, so one case cannot see another's file.
  testsupport::TempDir dir;
  dir.Write("Datas.sai", bytes);
  std::optional<platform::File> file = platform::File::Open(dir.path() / "Datas.sai", platform::File::Mode::Read);
  // EXPECT rather than ASSERT because the function returns a value; a file that fails to open
  // still fails the test and then gives nullopt.
  EXPECT_TRUE(file);
  pack::PackIndex index;
  if (!file || !index.Read(*file)) return std::nullopt;
  return index;
}

// The "s" suffix keeps the zero byte inside "AB\0CD"; without it the literal would end before the
// zero, and the case would not show that the hash itself stops there.
TEST(PackNameHash, MatchesKnownValues) {
  const HashCase cases[] = {
      {"", 0},
      {"ABC", 36961},
      {"ABCDEF", 46149},  // the sixth byte is added unshifted
      {"A.DAT", 17312},
      {"AB\0CD"s, 1121},  // stops at the first zero byte
      {"\xd0\xc2\\\x99\x6e\xb0\xb8.DAT", 15732},  // bytes above 0x7F taken as signed chars
      {"\xff\x80", 3295},
  };
  // Streaming the name shows which case failed.
  for (const HashCase& c : cases) EXPECT_EQ(pack::PackNameHash(c.name), c.hash) << c.name;
}

// The inputs include 0x7f, 0x80 and 0xff, the bytes where signed and unsigned chars part.
TEST(PackScramble, SeedZeroIsIdentityAndRoundTripRestores) {
  std::vector<std::uint8_t> bytes = {0, 1, 2, 0x7f, 0x80, 0xff};
  const std::vector<std::uint8_t> original = bytes;
  pack::PackScramble(0, bytes, pack::ScrambleDirection::Scramble);
  EXPECT_EQ(bytes, original);
  pack::PackScramble(pack::kPackIndexSeed, bytes, pack::ScrambleDirection::Scramble);
  EXPECT_NE(bytes, original);
  pack::PackScramble(pack::kPackIndexSeed, bytes, pack::ScrambleDirection::Unscramble);
  EXPECT_EQ(bytes, original);
}

// Scrambling zero bytes exposes the sequence the seed yields, so a change to the scrambler or the
// seed fails here.
TEST(PackScramble, KeystreamOfTheIndexSeed) {
  std::vector<std::uint8_t> zeros(6, 0);
  pack::PackScramble(pack::kPackIndexSeed, zeros, pack::ScrambleDirection::Scramble);
  EXPECT_EQ(zeros, (std::vector<std::uint8_t>{0x3a, 0x63, 0xee, 0x6d, 0x1e, 0xcb}));
}

TEST(PackIndexFormat, EmptyIndexIsSixteenBytes) {
  pack::PackIndex index;
  EXPECT_EQ(index.Serialize(), "QRN\0"s + std::string(12, '\0'));
}

// One entry "A.DAT" of 3 bytes at offset 0; entries and names both scrambled from the seed.
const std::string kOneEntryIndex =
    "QRN\0\x01\0\0\0\x06\0\0\0\0\0\0\0"s
    "\xda\xa6\xee\x6d\x21\xcb\x4f\x6d\x98\xb6\xa1\x77\x9e\xf2\x57\xd7"s
    "\x7b\x91\x32\xae\x72\xcb"s;

// AddEntry returns the entry's position, and entries() allows setting its size. The read-back hash
// 17312 is the "A.DAT" value from the hash table.
TEST(PackIndexFormat, WritesAndReadsTheExactBytes) {
  pack::PackIndex index;
  const std::size_t at = index.AddEntry("A.DAT", pack::PackNameHash("A.DAT"));
  index.entries()[at].size = 3;
  EXPECT_EQ(index.Serialize(), kOneEntryIndex);

  const std::optional<pack::PackIndex> read = ReadIndexFile(kOneEntryIndex);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->entries().size(), 1u);
  EXPECT_EQ(read->entries()[0].hash, 17312u);
  EXPECT_EQ(read->entries()[0].size, 3u);
  EXPECT_EQ(read->NameOf(read->entries()[0]), "A.DAT");
}

// The substr(16) cases keep the one-entry body after its 16-byte header, so only the header's
// counts are wrong: the entry count at offset 4 or the name-area length at offset 8.
TEST(PackIndexFormat, DamagedIndexIsRefused) {
  const std::string damaged[] = {
      "",
      "QRN\0\0\0"s,                                      // shorter than the header
      "QRN\0\x02\0\0\0\x06\0\0\0\0\0\0\0"s + kOneEntryIndex.substr(16),  // two entries claimed
      "QRN\0\x01\0\0\0\x07\0\0\0\0\0\0\0"s + kOneEntryIndex.substr(16),  // name area too long
      "QRN\0\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0"s,  // counts that would overflow 32 bits
  };
  for (const std::string& bytes : damaged) EXPECT_FALSE(ReadIndexFile(bytes)) << bytes.size();
}

// NameAt takes a byte offset into the name area "AB\0". Offset 1 starts inside the name and gives
// "B". Offset 3 is past the three bytes, and 0xffffffff must not wrap round to a valid offset.
TEST(PackIndexFormat, NameOffsetsOutsideTheNameAreaGiveEmptyNames) {
  pack::PackIndex index;
  index.AddEntry("AB", 0);
  EXPECT_EQ(index.NameAt(0), "AB");
  EXPECT_EQ(index.NameAt(1), "B");
  EXPECT_EQ(index.NameAt(3), "");
  EXPECT_EQ(index.NameAt(0xffffffffu), "");
}

TEST(PackIndexFormat, NameAddedAfterAnUnterminatedNameAreaKeepsBothNames) {
  // kOneEntryIndex without the zero byte that ends its only name.
  std::string unterminated = kOneEntryIndex.substr(0, kOneEntryIndex.size() - 1);
  // The name-area length drops from 6 (A.DAT plus its zero) to 5 to match the shortened body.
  unterminated[8] = 5;
  std::optional<pack::PackIndex> read = ReadIndexFile(unterminated);
  ASSERT_TRUE(read);
  pack::PackIndex& index = *read;
  ASSERT_EQ(index.NameOf(index.entries()[0]), "A.DAT");
  const std::size_t added = index.AddEntry("B.DAT", pack::PackNameHash("B.DAT"));
  EXPECT_EQ(index.NameOf(index.entries()[0]), "A.DAT");
  EXPECT_EQ(index.NameOf(index.entries()[added]), "B.DAT");
}

// Swapping entries 0 and 2 (the two colliding names) before sorting puts each of them first among
// the equal hashes in one pass. Lookup must therefore compare names and not stop at the first hash
// match.
TEST(PackIndexLookup, FindsEveryNameIncludingEqualHashes) {
  // XAPA.DAT and XA0B.DAT share the hash 9930.
  ASSERT_EQ(pack::PackNameHash("XAPA.DAT"), pack::PackNameHash("XA0B.DAT"));
  const std::vector<std::string> names = {"XAPA.DAT", "A.DAT", "XA0B.DAT", "ABC", "SUB\\NEW.DAT", "Z", "ABCDEF"};
  for (bool collisionFirst : {true, false}) {
    pack::PackIndex index;
    for (const std::string& name : names) index.AddEntry(name, pack::PackNameHash(name));
    if (!collisionFirst) std::swap(index.entries()[0], index.entries()[2]);
    index.SortByHash();
    index.TakeLookupCopy();
    for (const std::string& name : names) {
      const int found = index.Lookup(name);
      ASSERT_GE(found, 0) << name;
      // found is a position in entries(), so it is cast only after the check that it is not
      // negative.
      EXPECT_EQ(index.NameOf(index.entries()[static_cast<std::size_t>(found)]), name);
    }
    // Lookup is case-sensitive, so the caller must pass an upper-cased name.
    EXPECT_EQ(index.Lookup("a.dat"), -1);  // stored names are upper case
    EXPECT_EQ(index.Lookup("MISSING"), -1);
  }
}

// An empty index must answer -1 even for the empty name.
TEST(PackIndexLookup, EmptyIndexFindsNothing) {
  pack::PackIndex index;
  index.TakeLookupCopy();
  EXPECT_EQ(index.Lookup(""), -1);
  EXPECT_EQ(index.Lookup("A.DAT"), -1);
}

}  // namespace
