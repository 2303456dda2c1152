// The delta index: what the writer makes reads back as itself, and every line that is not
// exactly the format is refused with its number.
#include <gtest/gtest.h>

#include <string>

#include "delta/delta_index.h"

namespace delta {
namespace {

// A 64-character lower-case hex text. A test case below shows the same digits in upper case are
// refused as a base hash.
const std::string kHashA(64, 'a');
// Differs from kHashA in every character, so a line using both hashes cannot be mistaken for one
// using the same hash twice.
const std::string kHashB = std::string(63, '0') + "1";

// Both deltas of data/map.dat.z share the item, part and result (300 bytes, Digest{2}) and differ
// only in base. That is the one combination the parser accepts for a repeated part. The third
// delta uses non-ASCII names, a space and a result size of 0.
DeltaIndex Sample() {
  DeltaIndex index;
  // pack-1.0.0.3.zip counts 2 parts but lists deltas for only one, so fewer parts than counted is
  // allowed.
  index.items = {{"data/map.dat.z", 1}, {"pack-1.0.0.3.zip", 2}};
  index.deltas = {
      {"data/map.dat.z", "data/map.dat", signing::Digest{1}, {300, signing::Digest{2}}, 40, "deltas/map.1.zd"},
      {"data/map.dat.z", "data/map.dat", signing::Digest{3}, {300, signing::Digest{2}}, 41, "deltas/map.2.zd"},
      {"pack-1.0.0.3.zip", "datas/新/檔案.dat", signing::Digest{4}, {0, signing::Digest{5}}, 9, "deltas/新 檔案.zd"},
  };
  return index;
}

TEST(DeltaIndex, WhatIsWrittenReadsBackAsItself) {
  const DeltaIndex index = Sample();
  const std::string text = FormatDeltaIndex(index);
  const IndexParse parsed = ParseDeltaIndex(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error << "\n" << text;
  EXPECT_EQ(parsed.index, index);
  // Formatting the parsed index gives the same text back, so one index has only one written form.
  EXPECT_EQ(FormatDeltaIndex(parsed.index), text);
  EXPECT_EQ(parsed.index.Find("data/map.dat.z", "data/map.dat", signing::Digest{3}), &parsed.index.deltas[1]);
  // Digest{4} is a base that only the other item's delta uses, so the lookup must match the item
  // and part as well as the base.
  EXPECT_EQ(parsed.index.Find("data/map.dat.z", "data/map.dat", signing::Digest{4}), nullptr);
  EXPECT_EQ(parsed.index.FindItem("pack-1.0.0.3.zip")->parts, 2u);
  // The header line alone, with its newline, is a complete index.
  EXPECT_TRUE(ParseDeltaIndex("autopatch-delta-index 1\n").ok());  // a tree without deltas yet
}

TEST(DeltaIndex, EveryMalformedLineIsRefusedByNumber) {
  const std::string head = "autopatch-delta-index 1\n";
  const std::string item = "item\ta.z\t1\n";
  // Fills the part of a delta line after "delta", item a.z and part a: base hash, result size,
  // result hash, delta size and file name, which makes 8 fields in all.
  auto delta = [](const std::string& fields) { return "delta\ta.z\ta\t" + fields + "\n"; };
  const std::string good = kHashA + "\t10\t" + kHashB + "\t5\td/a.zd";
  // line is the 1-based number of the refused line; says is a phrase the error must contain.
  struct Case {
    const char* name;
    std::string text;
    std::size_t line;
    const char* says;
  };
  // Examples: 18446744073709551616 is 2^64, one past the largest 64-bit value. The carriage return
  // stays attached to the count, so "1\r" fails as a part count. Cutting the third line after 20
  // characters leaves it without a newline.
  const Case cases[] = {
      {"empty file", "", 1, "not a delta index"},
      {"another version", "autopatch-delta-index 2\n", 1, "not a delta index"},
      {"header without newline", "autopatch-delta-index 1", 1, "not a delta index"},
      {"last line without newline", head + item + delta(good).substr(0, 20), 3, "newline"},
      {"blank line", head + "\n", 2, "not an item or delta"},
      {"unknown record", head + "file\ta\t1\n", 2, "not an item or delta"},
      {"spaces for tabs", head + "item a.z 1\n", 2, "not an item or delta"},
      {"item without count", head + "item\ta.z\n", 2, "3 fields"},
      {"item count 0", head + "item\ta.z\t0\n", 2, "part count"},
      {"item count with a zero in front", head + "item\ta.z\t01\n", 2, "part count"},
      {"item twice", head + item + item, 3, "twice"},
      {"delta before its item", head + delta(good), 2, "no earlier item line"},
      {"delta short of a field", head + item + delta(kHashA + "\t10\t" + kHashB + "\t5"), 3, "8 fields"},
      {"upper-case base hash", head + item + delta(std::string(64, 'A') + "\t10\t" + kHashB + "\t5\td/a.zd"), 3,
       "base hash"},
      {"short result hash", head + item + delta(kHashA + "\t10\t" + kHashB.substr(1) + "\t5\td/a.zd"), 3,
       "result hash"},
      {"negative size", head + item + delta(kHashA + "\t-1\t" + kHashB + "\t5\td/a.zd"), 3, "result size"},
      {"size past 64 bits", head + item + delta(kHashA + "\t18446744073709551616\t" + kHashB + "\t5\td/a.zd"), 3,
       "result size"},
      {"empty delta", head + item + delta(kHashA + "\t10\t" + kHashB + "\t0\td/a.zd"), 3, "delta size"},
      {"delta name with ..", head + item + delta(kHashA + "\t10\t" + kHashB + "\t5\td/../../etc/x"), 3, "valid name"},
      {"absolute delta name", head + item + delta(kHashA + "\t10\t" + kHashB + "\t5\t/etc/x"), 3, "valid name"},
      {"carriage return", head + "item\ta.z\t1\r\n", 2, "part count"},
      {"item name not UTF-8", head + "item\ta\xff.z\t1\n", 2, "valid name"},
      {"delta file twice", head + item + delta(good) + "delta\ta.z\tb\t" + good + "\n", 4, "twice"},
      {"same part and base twice", head + item + delta(good) + delta(kHashA + "\t10\t" + kHashB + "\t5\td/b.zd"), 4,
       "same item, part and base"},
      {"two results for one part", head + item + delta(good) + delta(kHashB + "\t11\t" + kHashB + "\t5\td/b.zd"), 4,
       "another result"},
      {"more parts than counted", head + item + delta(good) + "delta\ta.z\tb\t" + kHashA + "\t1\t" + kHashA +
       "\t5\td/b.zd\n", 4, "more parts"},
  };
  for (const Case& c : cases) {
    const IndexParse parsed = ParseDeltaIndex(c.text);
    EXPECT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.line, c.line) << c.name << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.name << ": " << parsed.error;
    // rfind from position 0 is a prefix test: the error must start with "line N: ".
    EXPECT_EQ(parsed.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.name << ": " << parsed.error;
    // A refused text leaves no partly filled index behind.
    EXPECT_TRUE(parsed.index.items.empty() && parsed.index.deltas.empty()) << c.name;
  }
}

TEST(DeltaIndex, NamesStayBelowTheTreeAndTheGameFolder) {
  struct Case {
    const char* name;
    bool valid;
  };
  // "..a/b.." is valid because only a whole ".." segment is refused. The last two cases are a
  // truncated and an overlong UTF-8 sequence.
  const Case cases[] = {
      {"data/map.dat", true},   {"新/檔案 1.dat", true}, {"a", true},          {"..a/b..", true},
      {"", false},              {"/a", false},           {"a/", false},        {"a//b", false},
      {"./a", false},           {"a/./b", false},        {"a/../b", false},    {"..", false},
      {"C:/a", false},          {"c:a", false},          {"a\\b", false},      {"a\tb", false},
      {"a\x7f", false},         {"\xe6\x96", false},     {"\xc0\xaf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidIndexName(c.name), c.valid) << c.name;
  // The length check is tested with a name of 1025 single-byte characters.
  EXPECT_FALSE(IsValidIndexName(std::string(1025, 'a')));
}

}  // namespace
}  // namespace delta
