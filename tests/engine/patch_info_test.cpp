// Loading patchinfo.pfo: records, truncation, and the names that leave the game folder.
#include <gtest/gtest.h>

#include "engine/patch_info.h"
#include "support/sandbox.h"

namespace engine {
namespace {

// Little-endian, low byte first: U32(0x01020304) yields the bytes 04 03 02 01, matching how the
// loader reads every count, size and length.
std::string U32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// One item as stored: u16 kind, u32 size, u32 name length, name bytes (zero added unless raw).
std::string Item(std::string_view name, std::uint32_t size, bool addZero = true) {
  // Kind 1 as a u16. The explicit length 2 is needed because the literal's second byte is zero and
  // would otherwise end the string early.
  std::string out("\x01\x00", 2);
  out += U32(size);
  // The stored length counts the zero when one is added: "a.dat" is stored as 6 normally and as 5
  // when raw.
  out += U32(static_cast<std::uint32_t>(name.size() + (addZero ? 1 : 0)));
  out.append(name);
  if (addZero) out.push_back('\0');
  return out;
}

// A record is a u32 version, a u32 item count, then its items back to back. A whole file is one
// more u32 holding the record count, followed by the records.
std::string Record(std::uint32_t version, const std::vector<std::string>& items) {
  std::string out = U32(version) + U32(static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) out += item;
  return out;
}

class PatchInfoTest : public testsupport::Sandbox {
 protected:
  // Writes the bytes into the sandbox and loads them by relative name. The fixture's info outlives
  // each load, so the looping tests call Clear before loading again.
  PatchInfoFile::LoadResult Load(const std::string& bytes) {
    Write("patchinfo.pfo", bytes);
    return info.Load("patchinfo.pfo");
  }
  PatchInfoFile info;
};

TEST_F(PatchInfoTest, LoadsRecordsAndItemsInOrder) {
  // The second record has no items at all. Serialize must give back exactly the loaded bytes, so
  // loading loses nothing, not even case in names.
  const std::string bytes =
      U32(2) + Record(5, {Item("data/a.z", 10), Item("data/b.ZIP", 20)}) + Record(7, {});
  ASSERT_EQ(Load(bytes), PatchInfoFile::LoadResult::kComplete);
  ASSERT_EQ(info.records.size(), 2u);
  EXPECT_EQ(info.records[0]->version, 5u);
  ASSERT_EQ(info.records[0]->items.size(), 2u);
  EXPECT_EQ(info.records[0]->items[1]->name, "data/b.ZIP");
  EXPECT_EQ(info.records[0]->items[1]->size, 20u);
  EXPECT_EQ(info.records[0]->items[1]->kind, 1u);
  EXPECT_TRUE(info.records[1]->items.empty());
  EXPECT_EQ(info.Serialize(), bytes);
}

TEST_F(PatchInfoTest, FourZeroBytesAreAnEmptyList) {
  // A record count of zero with nothing after it is a whole file, not a fault.
  EXPECT_EQ(Load(U32(0)), PatchInfoFile::LoadResult::kComplete);
  EXPECT_TRUE(info.records.empty());
}

TEST_F(PatchInfoTest, TruncatedFileKeepsTheRecordsBeforeTheFault) {
  // The header claims 3 records but only two follow in full. Each case appends part of a third,
  // and the two whole records must survive.
  const std::string whole = U32(3) + Record(5, {Item("a.dat", 1)}) + Record(7, {Item("b.dat", 2)});
  struct Case {
    std::size_t cut;  // bytes of the third record kept
    const char* what;
  };
  const std::string third = Record(9, {Item("c.dat", 3), Item("d.dat", 4)});
  // Cut 6 keeps the version (4 bytes) and 2 of the 4 count bytes. Size minus 1 drops only the
  // trailing zero of "d.dat", so its stated length of 6 runs past the end.
  for (const Case c : {Case{0, "record missing"}, Case{6, "count cut"},
                       Case{third.size() - 1, "last name cut"}}) {
    info.Clear();
    EXPECT_EQ(Load(whole + third.substr(0, c.cut)), PatchInfoFile::LoadResult::kTruncated) << c.what;
    ASSERT_EQ(info.records.size(), 2u) << c.what;
    EXPECT_EQ(info.records[1]->version, 7u);
  }
  info.Clear();
  // Two bytes cannot hold even the u32 record count. This gives kUnreadable, the same as a file
  // that does not exist, rather than kTruncated.
  EXPECT_EQ(Load("\x01\x00"), PatchInfoFile::LoadResult::kUnreadable);
  EXPECT_EQ(info.Load("missing.pfo"), PatchInfoFile::LoadResult::kUnreadable);
}

TEST_F(PatchInfoTest, HugeNameLengthIsAFaultNotAnAllocation) {
  // Trace: 1 record, version 5, 1 item, kind 1, size 1, then a name length of 0xFFFFFFF0 with no
  // bytes after it. The load must stop as truncated, and the record holding that item is not kept.
  std::string bytes = U32(1) + U32(5) + U32(1) + std::string("\x01\x00", 2) + U32(1) + U32(0xFFFFFFF0);
  EXPECT_EQ(Load(bytes), PatchInfoFile::LoadResult::kTruncated);
  EXPECT_TRUE(info.records.empty());
}

// Loading judges no name (a record for another version may hold anything); IsSafeItemName says
// which names stay below the game folder.
TEST_F(PatchInfoTest, NamesLoadAsTheyAreAndUnsafeOnesAreTold) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"data/a.dat", true},
      {"a.dat", true},
      {"data\\sub\\a.dat", true},
      {"..a/b..c/...", true},          // dots inside names are fine
      {"\xB1\x5C/a.dat", true},        // a GBK character whose second byte is '\'
      {"/data/a.dat", true},           // joins the game directory: the separators collapse
      {"\\windows\\a.dat", true},
      {"//a.dat", true},
      {"C:/game/a.dat", false},
      {"c:a.dat", false},
      {"/c:a.dat", false},
      {"../a.dat", false},
      {"..\\a.dat", false},
      {"/../a.dat", false},
      {"data/../../a.dat", false},
      {"data\\..\\..\\a.dat", false},
      {"data/..", false},
      {"..", false},
      {"", false},
      {"/", false},
      {"data/", false},
  };
  for (const auto& c : cases) {
    info.Clear();
    EXPECT_EQ(IsSafeItemName(c.name), c.safe) << c.name;
    // The case's name sits in the second record behind a plain first record, so loading must
    // complete whatever the name, and keep it unchanged.
    const auto result = Load(U32(2) + Record(5, {Item("ok.dat", 1)}) + Record(7, {Item(c.name, 1)}));
    EXPECT_EQ(result, PatchInfoFile::LoadResult::kComplete) << c.name;
    ASSERT_EQ(info.records.size(), 2u) << c.name;
    EXPECT_EQ(info.records[1]->items[0]->name, c.name);
  }
}

// A name stored without its zero ends where its length ends; the item after it still loads.
TEST_F(PatchInfoTest, NameWithoutTerminatingZeroEndsAtItsLength) {
  // The first name is stored with length 5 and no zero. The next item must start directly after
  // those 5 bytes.
  ASSERT_EQ(Load(U32(1) + Record(5, {Item("a.dat", 1, false), Item("b.dat", 2)})),
            PatchInfoFile::LoadResult::kComplete);
  ASSERT_EQ(info.records.size(), 1u);
  ASSERT_EQ(info.records[0]->items.size(), 2u);
  EXPECT_EQ(info.records[0]->items[0]->name, "a.dat");
  EXPECT_EQ(info.records[0]->items[1]->name, "b.dat");
}

TEST_F(PatchInfoTest, NameOfLengthZeroIsAnEmptyNameNotADamagedFile) {
  // A raw name of length zero loads as an empty name, and the record after it is still read.
  // IsSafeItemName rejects that empty name.
  ASSERT_EQ(Load(U32(2) + Record(5, {Item("", 1, false)}) + Record(7, {Item("c.dat", 3)})),
            PatchInfoFile::LoadResult::kComplete);
  ASSERT_EQ(info.records.size(), 2u);
  EXPECT_EQ(info.records[0]->items[0]->name, "");
  EXPECT_FALSE(IsSafeItemName(info.records[0]->items[0]->name));
}

}  // namespace
}  // namespace engine
