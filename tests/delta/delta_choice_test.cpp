// Which items a player fetches as deltas: only an item whose every part it holds a base for, or
// whose part without a base the index has whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "delta/delta_choice.h"

namespace delta {
namespace {

// map.dat.z has deltas from bases 1 and 2; pack-3.zip has two entries with deltas from base 3
// (A) and 4 (B); pack-4.zip one entry; half.zip counts two parts but only one has a delta;
// grown.zip has a delta for A from base 3 and its new entry N whole (a delta from no base).
DeltaIndex Index() {
  DeltaIndex index;
  index.items = {{"data/map.dat.z", 1}, {"pack-3.zip", 2}, {"pack-4.zip", 1}, {"half.zip", 2}, {"grown.zip", 2}};
  const auto delta = [](std::string item, std::string part, signing::Digest base, std::string name) {
    return IndexDelta{std::move(item), std::move(part), base, {10, signing::Digest{99}}, 5, std::move(name)};
  };
  const auto base = [](int n) { return signing::Digest{static_cast<std::uint8_t>(n)}; };
  index.deltas = {delta("data/map.dat.z", "data/map.dat", base(1), "d/map.1"),
                  delta("data/map.dat.z", "data/map.dat", base(2), "d/map.2"),
                  delta("pack-3.zip", "datas/A", base(3), "d/a.3"),
                  delta("pack-3.zip", "datas/B", base(4), "d/b.4"),
                  delta("pack-4.zip", "datas/A", base(3), "d/a.4"),
                  delta("half.zip", "datas/A", base(3), "d/h"),
                  delta("grown.zip", "datas/A", base(3), "d/g.a"),
                  delta("grown.zip", "datas/N", NoBaseHash(), "d/g.n")};
  return index;
}

TEST(DeltaChoice, AnItemIsTakenOnlyWithABaseForEveryPart) {
  const DeltaIndex index = Index();
  const struct {
    const char* what;
    std::vector<std::string> plan;
    std::map<std::string, int> held;  // part -> the base the player holds
    std::vector<std::string> deltas;  // the delta names chosen, in plan order
  } cases[] = {
      {"a held base", {"data/map.dat.z"}, {{"data/map.dat", 2}}, {"d/map.2"}},
      {"no matching base", {"data/map.dat.z"}, {{"data/map.dat", 7}}, {}},
      {"nothing held", {"data/map.dat.z"}, {}, {}},
      {"every entry held", {"pack-3.zip"}, {{"datas/A", 3}, {"datas/B", 4}}, {"d/a.3", "d/b.4"}},
      {"one entry not held", {"pack-3.zip"}, {{"datas/A", 3}, {"datas/B", 5}}, {}},
      {"a part without delta", {"half.zip"}, {{"datas/A", 3}}, {}},
      // An entry a later archive brings again is fetched for that one only.
      {"two archives, in plan order", {"pack-4.zip", "pack-3.zip"}, {{"datas/A", 3}, {"datas/B", 4}}, {"d/a.3", "d/b.4"}},
      {"two archives, the other order", {"pack-3.zip", "pack-4.zip"}, {{"datas/A", 3}, {"datas/B", 4}}, {"d/b.4", "d/a.4"}},
      {"an entry brought again needs no base", {"pack-3.zip", "pack-4.zip"}, {{"datas/A", 8}, {"datas/B", 4}}, {"d/b.4"}},
      {"a new entry beside one brought again", {"grown.zip", "pack-3.zip"}, {{"datas/A", 3}, {"datas/B", 4}},
       {"d/g.n", "d/a.3", "d/b.4"}},
      {"a plain item beside archives",
       {"data/map.dat.z", "half.zip", "pack-3.zip"},
       {{"data/map.dat", 1}, {"datas/A", 3}, {"datas/B", 4}},
       {"d/map.1", "d/a.3", "d/b.4"}},
      {"an item the index lacks", {"other.dat"}, {{"other.dat", 1}}, {}},
      {"a new entry whole beside a delta", {"grown.zip"}, {{"datas/A", 3}}, {"d/g.a", "d/g.n"}},
      {"an entry held otherwise, whole", {"grown.zip"}, {{"datas/A", 3}, {"datas/N", 8}}, {"d/g.a", "d/g.n"}},
      {"the whole entry does not stand for another part", {"grown.zip"}, {{"datas/A", 8}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BaseLookup lookup = [&](std::string_view, std::string_view part) -> std::optional<signing::Digest> {
      const auto found = c.held.find(std::string(part));
      if (found == c.held.end()) return std::nullopt;
      return signing::Digest{static_cast<std::uint8_t>(found->second)};
    };
    std::vector<std::string> names;
    for (const ItemDeltas& item : ChooseDeltas(index, c.plan, lookup)) {
      for (const IndexDelta* d : item.deltas) names.push_back(d->deltaName);
      EXPECT_EQ(item.Bytes(), 5u * item.deltas.size());
    }
    EXPECT_EQ(names, c.deltas);
  }
}

// As the apply stage knows them: ".zip" in any case, ".z" in lower case only (A.Z is a game file).
TEST(DeltaChoice, ArchiveAndCompressedItemsAreKnownAsTheApplyStageKnowsThem) {
  EXPECT_TRUE(IsArchiveItem("pack-1.0.0.3.zip"));
  EXPECT_TRUE(IsArchiveItem("a/B.ZIP"));
  EXPECT_FALSE(IsArchiveItem("docs/guide.zip.z"));
  EXPECT_FALSE(IsArchiveItem("zip"));
  EXPECT_TRUE(IsCompressedItem("docs/guide.zip.z"));
  EXPECT_FALSE(IsCompressedItem("A.Z"));
  EXPECT_FALSE(IsCompressedItem(".z"));
  EXPECT_FALSE(IsCompressedItem("a.zip"));
}

// What an item's size on the server allows its parts to hold: a plain item is its file, a .z item
// and an archive's entries inflate at most 1032 times.
TEST(DeltaChoice, DeclaredResultsMustFitTheItem) {
  constexpr std::uint64_t kMost = UINT64_MAX;
  const struct {
    const char* what;
    std::string item;
    std::uint64_t itemSize;
    std::vector<std::pair<std::string, std::uint64_t>> results;  // part, declared result size
    Failure expected;
  } cases[] = {
      {"a plain file of the item's size", "readme.txt", 700, {{"readme.txt", 700}}, Failure::kNone},
      {"a plain file one byte larger", "readme.txt", 700, {{"readme.txt", 701}}, Failure::kImplausible},
      {"a plain file one byte smaller", "readme.txt", 700, {{"readme.txt", 699}}, Failure::kImplausible},
      {"a plain item with two parts", "readme.txt", 700, {{"readme.txt", 700}, {"other.txt", 700}}, Failure::kImplausible},
      {"a .z item inflating as far as deflate goes", "data/map.dat.z", 1000, {{"data/map.dat", 1032000}}, Failure::kNone},
      {"a .z item inflating one byte further", "data/map.dat.z", 1000, {{"data/map.dat", 1032001}}, Failure::kImplausible},
      {"3 GiB from a 98 KB .z item", "data/map.dat.z", 98304, {{"data/map.dat", 3ull << 30}}, Failure::kImplausible},
      {"a .z item smaller than its stream", "data/map.dat.z", 1000, {{"data/map.dat", 0}}, Failure::kNone},
      {"archive entries that fit together", "pack.zip", 1000, {{"datas/A", 600000}, {"datas/B", 432000}}, Failure::kNone},
      {"archive entries that fit each but not together", "pack.zip", 1000, {{"datas/A", 600000}, {"datas/B", 432001}},
       Failure::kImplausible},
      {"sizes that overflow when added", "pack.zip", kMost, {{"datas/A", kMost}, {"datas/B", kMost}}, Failure::kImplausible},
      {"a .z item too large to multiply", "data/map.dat.z", kMost / 2, {{"data/map.dat", kMost}}, Failure::kNone},
      {"an item the index has no delta for", "other.dat", 5, {}, Failure::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeltaIndex index;
    index.items = {{c.item, static_cast<std::uint32_t>(std::max<std::size_t>(c.results.size(), 1))}};
    for (const auto& [part, size] : c.results) {
      // Two deltas of one part (from two bases) declare its result once between them.
      for (std::uint8_t base : {1, 2}) {
        index.deltas.push_back({c.item, part, signing::Digest{base}, {size, {}}, 5, part + std::to_string(base)});
      }
    }
    EXPECT_EQ(CheckItemResults(index, c.item, c.itemSize), c.expected);
  }
}

}  // namespace
}  // namespace delta
