// A data pack (Datas.sai, Datas.sac) as the publisher inspects it: its index, one entry copied
// out, and the check of the index against its names and the content file. The pack folder is
// given as UTF-8; its files are found as the pack tool finds them, without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_index.h"
#include "publisher/outcome.h"

namespace publisher {

Outcome<pack::PackIndex> LoadPackIndex(const std::string& packDirectory);

// Copies the entry `name` (UTF-8, "/" or "\", any case) to outFile; the value is its size. A
// damaged entry or a missing content file leaves an existing outFile as it was.
Outcome<std::uint32_t> ExtractPackEntry(const std::string& packDirectory, const std::string& name,
                                        const std::string& outFile);

struct PackCheck {
  std::size_t entries = 0;
  std::uint64_t contentBytes = 0;
  // Names outside the name area or unterminated, hashes that do not match their names, entries
  // out of hash order, content past the end of the content file, overlapping entries.
  std::vector<std::string> problems;
};

Outcome<PackCheck> CheckPack(const std::string& packDirectory);

}  // namespace publisher
