// Which items a player fetches as deltas: only an item whose every part it holds a base for, or
// whose part without a base the index has whole.
#include <gtest/gtest.h>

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

TEST(DeltaChoice, ArchiveItemsAreKnownByTheirExtensionInAnyCase) {
  EXPECT_TRUE(IsArchiveItem("pack-1.0.0.3.zip"));
  EXPECT_TRUE(IsArchiveItem("a/B.ZIP"));
  EXPECT_FALSE(IsArchiveItem("docs/guide.zip.z"));
  EXPECT_FALSE(IsArchiveItem("zip"));
}

}  // namespace
}  // namespace delta
