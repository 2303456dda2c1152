// curpatchinfo.dat: the installed game version, 4 bytes, a little-endian u32 with every byte
// inverted.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/files.h"

namespace engine {

inline constexpr char kInstalledVersionFile[] = "curpatchinfo.dat";

// 0 when the file is missing or shorter than four bytes.
std::uint32_t ReadInstalledVersion(const platform::Path& file);
// nullopt when the file is missing or shorter than four bytes, for readers that must not take
// that for version 0.
std::optional<std::uint32_t> ReadInstalledVersionIfPresent(const platform::Path& file);
// Creates or replaces the file; false when it cannot be written completely (the file is then
// left as it was).
bool WriteInstalledVersion(const platform::Path& file, std::uint32_t version);

}  // namespace engine
