// A four-part version "a,b,c,d" (each part 0..255) packed into a u32 as a.b.c.d from the most
// significant byte down, so packed values compare as versions. Used for the patcher executable's
// version and for the game versions stored in GameVersionManage.ini.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct VersionFour {
  std::array<std::uint8_t, 4> parts{};  // a, b, c, d

  // Text up to the first, second and third comma gives a, b, c, the rest d; each piece is read
  // like atoi (leading blanks, optional sign, digits) and truncated to 8 bits. Missing pieces
  // (fewer than three commas) read as 0.
  static VersionFour Parse(std::u16string_view text);
  static VersionFour FromPacked(std::uint32_t packed);
  static VersionFour Of(int a, int b, int c, int d);
  // One piece read like atoi; also the reader of the bookkeeping file's decimal keys.
  static int ParseInteger(std::u16string_view text);

  std::uint32_t Packed() const;
  std::u16string Text() const;  // "%d,%d,%d,%d"

  friend bool operator==(const VersionFour&, const VersionFour&) = default;
};

// The first launcher's version, which every installed launcher has at least; the running one's is
// LocalPatcherVersion (engine/launcher_version.h).
inline constexpr VersionFour kBaseLauncherVersion{{8, 12, 22, 15}};

}  // namespace engine
