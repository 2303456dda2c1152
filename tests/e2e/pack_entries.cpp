/*
 * Reads a game's pack index, then the whole content file, and maps each entry's stored name to the
 * bytes at its offset and size. Duplicate names keep the last entry's bytes.
 */
#include "e2e/pack_entries.h"

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "platform/path_text.h"

namespace e2e {

std::map<std::string, std::string> PackEntries(const platform::Path& game) {
  std::map<std::string, std::string> entries;
  auto indexFile = platform::File::Open(game / pack::kPackIndexName, platform::File::Mode::Read);
  pack::PackIndex index;
  // ADD_FAILURE does not stop the test, so callers go on comparing with an empty map.
  if (!indexFile || !index.Read(*indexFile)) {
    ADD_FAILURE() << "no readable pack in " << platform::PathToUtf8(game);
    return entries;
  }
  const std::string content = ReadFile(game / pack::kPackContentName);
  for (const pack::PackEntry& entry : index.entries()) {
    entries[std::string(index.NameOf(entry))] = content.substr(entry.offset, entry.size);
  }
  return entries;
}

}  // namespace e2e
