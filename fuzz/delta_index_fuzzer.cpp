// patchdelta.idx from the patch server: an index that parses is written back and reads back as
// itself (its deltas in their items' order); the choice of deltas over it keeps to its entries; and the check of an item's declared
// results against the item's size on the server holds its rules at the edges: a plain item's one
// result is exactly the item, a .z item's or an archive's results are accepted from some size on
// and at every size beyond it.
#include <algorithm>
#include <map>

#include "delta/delta_choice.h"
#include "delta/delta_index.h"
#include "fuzz_support.h"

namespace {

// The results the index declares for the item, one per part.
std::map<std::string, std::uint64_t> ResultsOf(const delta::DeltaIndex& index, const std::string& item) {
  std::map<std::string, std::uint64_t> results;
  for (const delta::IndexDelta& d : index.deltas) {
    if (d.item == item) results.emplace(d.part, d.result.size);
  }
  return results;
}

bool Accepted(const delta::DeltaIndex& index, const std::string& item, std::uint64_t size) {
  return delta::CheckItemResults(index, item, size) == delta::Failure::kNone;
}

void CheckPlainItem(const delta::DeltaIndex& index, const std::string& item, std::uint64_t result) {
  fuzz::Check(Accepted(index, item, result), "a plain item's result of the item's own size is refused");
  fuzz::Check(!Accepted(index, item, result + 1), "a plain item's result of another size is accepted");
}

// An inflating item: refused below the smallest size that holds its results, accepted from there on.
void CheckInflatingItem(const delta::DeltaIndex& index, const std::string& item, std::uint64_t total) {
  const std::uint64_t least = (total + delta::kMostInflatedPerByte - 1) / delta::kMostInflatedPerByte;
  fuzz::Check(Accepted(index, item, least) && Accepted(index, item, UINT64_MAX),
              "results that the item's size holds are refused");
  fuzz::Check(least == 0 || !Accepted(index, item, least - 1), "results beyond what the item inflates to are accepted");
}

void CheckItem(const delta::DeltaIndex& index, const std::string& item) {
  const auto results = ResultsOf(index, item);
  if (results.empty()) return;
  std::uint64_t total = 0;
  bool overflows = false;  // more bytes together than any size can count
  for (const auto& [part, size] : results) {
    overflows = overflows || size > UINT64_MAX - total;
    total += overflows ? 0 : size;
  }
  if (overflows) {
    fuzz::Check(!Accepted(index, item, UINT64_MAX), "results beyond any item are accepted");
  } else if (!delta::IsArchiveItem(item) && results.size() > 1) {
    fuzz::Check(!Accepted(index, item, UINT64_MAX), "a game file item with two parts is accepted");
  } else if (!delta::IsArchiveItem(item) && !delta::IsCompressedItem(item)) {
    CheckPlainItem(index, item, total);
  } else {
    CheckInflatingItem(index, item, total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const delta::IndexParse parsed = delta::ParseDeltaIndex(fuzz::Bytes(data, size));
  if (!parsed.ok()) return 0;
  const delta::DeltaIndex& index = parsed.index;
  // Written, its deltas follow their item's line: a server's deltas of an earlier item placed
  // after a later item's line read back in that order, the same index otherwise.
  const std::string written = delta::FormatDeltaIndex(index);
  const delta::IndexParse again = delta::ParseDeltaIndex(written);
  fuzz::Check(again.ok() && again.index.items == index.items && again.index.deltas.size() == index.deltas.size() &&
                  delta::FormatDeltaIndex(again.index) == written,
              "a parsed index does not read back as itself when written");
  std::vector<std::string> plan;
  for (const delta::IndexItem& item : index.items) {
    plan.push_back(item.name);
    CheckItem(index, item.name);
  }
  // A player who holds the first base each part's deltas name.
  const delta::BaseLookup firstBase = [&](std::string_view item, std::string_view part) -> std::optional<signing::Digest> {
    for (const delta::IndexDelta& d : index.deltas) {
      if (d.item == item && d.part == part) return d.base;
    }
    return std::nullopt;
  };
  for (const delta::ItemDeltas& chosen : delta::ChooseDeltas(index, plan, firstBase)) {
    for (const delta::IndexDelta* d : chosen.deltas) {
      fuzz::Check(d >= index.deltas.data() && d < index.deltas.data() + index.deltas.size() && d->item == chosen.item,
                  "a chosen delta is not one of the item's entries");
    }
  }
  return 0;
}
