// The check of a patch server tree's delta index (patchdelta.idx) against the deltas it names and
// the items of patchinfo.pfo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/outcome.h"

namespace publisher {

struct DeltaIndexCheck {
  std::size_t items = 0, deltas = 0;
  std::uint64_t deltaBytes = 0;  // of every delta the index lists
  // A delta file missing, of another size than listed, or whose header names another base or
  // result than the index; an item patchinfo.pfo does not list.
  std::vector<std::string> problems;
};

// Fails when the index cannot be read or parsed, or patchinfo.pfo is damaged.
Outcome<DeltaIndexCheck> CheckDeltaIndex(const platform::Path& root);

}  // namespace publisher
