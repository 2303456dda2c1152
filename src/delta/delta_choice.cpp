#include "delta/delta_choice.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace delta {
namespace {

// Every part's delta for the bases the player holds; nullopt when a part has none.
std::optional<ItemDeltas> DeltasOf(const DeltaIndex& index, const IndexItem& item, const BaseLookup& baseOf) {
  std::set<std::string_view> parts;
  for (const IndexDelta& d : index.deltas) {
    if (d.item == item.name) parts.insert(d.part);
  }
  if (parts.size() != item.parts) return std::nullopt;  // a part no delta makes: the whole item
  ItemDeltas chosen{item.name, {}};
  for (std::string_view part : parts) {
    const std::optional<signing::Digest> base = baseOf(item.name, part);
    const IndexDelta* found = base ? index.Find(item.name, part, *base) : nullptr;
    if (!found) found = index.Find(item.name, part, NoBaseHash());  // the part whole, when published
    if (!found) return std::nullopt;
    chosen.deltas.push_back(found);
  }
  return chosen;
}

}  // namespace

bool IsArchiveItem(std::string_view item) {
  if (item.size() < 4) return false;
  std::string end(item.substr(item.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".zip";
}

std::uint64_t ItemDeltas::Bytes() const {
  std::uint64_t bytes = 0;
  for (const IndexDelta* d : deltas) bytes += d->deltaSize;
  return bytes;
}

std::vector<ItemDeltas> ChooseDeltas(const DeltaIndex& index, const std::vector<std::string>& planItems,
                                     const BaseLookup& baseOf) {
  std::vector<ItemDeltas> chosen;
  for (const std::string& name : planItems) {
    const IndexItem* item = index.FindItem(name);
    if (!item) continue;
    if (auto deltas = DeltasOf(index, *item, baseOf)) chosen.push_back(std::move(*deltas));
  }
  return chosen;
}

}  // namespace delta
