#include "delta/delta_choice.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "names/item_name.h"

namespace delta {
namespace {

std::uint64_t MostInflated(std::uint64_t compressed) {
  return compressed > UINT64_MAX / kMostInflatedPerByte ? UINT64_MAX : compressed * kMostInflatedPerByte;
}

// Whether the sizes add up to no more than limit (without overflowing on the way).
bool SumAtMost(const std::map<std::string_view, std::uint64_t>& sizes, std::uint64_t limit) {
  for (const auto& [part, size] : sizes) {
    if (size > limit) return false;
    limit -= size;
  }
  return true;
}

// Every part's delta for the bases the player holds; nullopt when a part has none. A part in
// `overwritten` needs none: a later archive of the plan brings it again.
std::optional<ItemDeltas> DeltasOf(const DeltaIndex& index, const IndexItem& item,
                                   const std::set<std::string_view>& overwritten, const BaseLookup& baseOf) {
  std::set<std::string_view> parts;
  for (const IndexDelta& d : index.deltas) {
    if (d.item == item.name) parts.insert(d.part);
  }
  if (parts.size() != item.parts) return std::nullopt;  // a part no delta makes: the whole item
  ItemDeltas chosen{item.name, {}};
  for (std::string_view part : parts) {
    if (overwritten.contains(part)) continue;
    const std::optional<signing::Digest> base = baseOf(item.name, part);
    const IndexDelta* found = base ? index.Find(item.name, part, *base) : nullptr;
    if (!found) found = index.Find(item.name, part, NoBaseHash());  // the part whole, when published
    if (!found) return std::nullopt;
    chosen.deltas.push_back(found);
  }
  return chosen;
}

// The pack entries the archives after plan item `at` bring, as the index names their parts.
// Archives go into the pack in the plan's order, so an earlier archive's copy of one of these
// entries is replaced before the pack is written.
std::set<std::string_view> LaterArchiveParts(const DeltaIndex& index, const std::vector<std::string>& planItems,
                                             std::size_t at) {
  std::set<std::string_view> later;
  if (!IsArchiveItem(planItems[at])) return later;
  for (std::size_t i = at + 1; i < planItems.size(); ++i) {
    if (!IsArchiveItem(planItems[i])) continue;
    for (const IndexDelta& d : index.deltas) {
      if (d.item == planItems[i]) later.insert(d.part);
    }
  }
  return later;
}

}  // namespace

bool IsArchiveItem(std::string_view item) { return names::KindOfItem(item) == names::ItemKind::kArchive; }

bool IsCompressedItem(std::string_view item) { return names::KindOfItem(item) == names::ItemKind::kCompressed; }

Failure CheckItemResults(const DeltaIndex& index, std::string_view item, std::uint64_t itemSize) {
  std::map<std::string_view, std::uint64_t> results;  // part -> its result's size; one per part
  for (const IndexDelta& d : index.deltas) {
    if (d.item == item) results.emplace(d.part, d.result.size);
  }
  if (IsArchiveItem(item)) return SumAtMost(results, MostInflated(itemSize)) ? Failure::kNone : Failure::kImplausible;
  if (results.size() > 1) return Failure::kImplausible;  // one game file
  if (results.empty()) return Failure::kNone;
  const std::uint64_t size = results.begin()->second;
  const bool fits = IsCompressedItem(item) ? size <= MostInflated(itemSize) : size == itemSize;
  return fits ? Failure::kNone : Failure::kImplausible;
}

std::uint64_t ItemDeltas::Bytes() const {
  std::uint64_t bytes = 0;
  for (const IndexDelta* d : deltas) bytes += d->deltaSize;
  return bytes;
}

std::vector<ItemDeltas> ChooseDeltas(const DeltaIndex& index, const std::vector<std::string>& planItems,
                                     const BaseLookup& baseOf) {
  std::vector<ItemDeltas> chosen;
  for (std::size_t i = 0; i < planItems.size(); ++i) {
    const IndexItem* item = index.FindItem(planItems[i]);
    if (!item) continue;
    const std::set<std::string_view> overwritten = LaterArchiveParts(index, planItems, i);
    if (auto deltas = DeltasOf(index, *item, overwritten, baseOf)) chosen.push_back(std::move(*deltas));
  }
  return chosen;
}

}  // namespace delta
