// TestServer.dat: the test servers the player has confirmed entering, as (region, server) pairs.
// On disk: a u32 pair count, then per string a u32 byte length and the string in the ANSI code
// page with its terminating zero, each string scrambled on its own with the additive key.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine {

inline constexpr std::array<std::uint8_t, 16> kScrambleKey = {'p', 'u', 'l', 'm', 'a', 'v', 'r', 'i',
                                                              't', '3', 'k', 'e', '8', 'd', 'o', 'b'};

// The reader decodes into 1024 bytes and adds two terminating zeros, so no string is longer.
inline constexpr std::uint32_t kMaxEncodedStringBytes = 1022;

// target[i] = source[i] + key[i mod 16] (mod 256); nothing for n <= 0. Source and target may
// be the same buffer.
void Scramble(const std::uint8_t* source, std::uint8_t* target, int n);
void Unscramble(const std::uint8_t* source, std::uint8_t* target, int n);

class TestServerFile {
 public:
  using Pair = std::pair<std::u16string, std::u16string>;

  // Appends the pairs of the file. False when the file cannot be opened, is cut short or holds
  // a length beyond the limit or beyond its end; the list is then left as it was.
  bool Load(const std::filesystem::path& file);
  // Writes the whole list beside the file and renames it over it. False when it cannot.
  bool Save(const std::filesystem::path& file) const;

  bool Contains(std::u16string_view first, std::u16string_view second) const;
  // Appends the pair unless present. A string too long to be read back is refused (false), as
  // saving it would make the file unreadable at the next start.
  bool AddIfMissing(std::u16string_view first, std::u16string_view second);

  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
};

}  // namespace engine
