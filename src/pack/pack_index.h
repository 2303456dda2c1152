// The data pack index (Datas.sai): a 16-byte header, the entries sorted by name hash and the
// name area, both scrambled with a fixed seed. The content file (Datas.sac) is the packed files
// laid end to end; an entry says where its file's bytes lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pack {

struct PackEntry {
  std::uint32_t hash = 0;        // PackNameHash of the name
  std::uint32_t size = 0;        // bytes of content
  std::uint32_t offset = 0;      // position of the content in Datas.sac
  std::uint32_t nameOffset = 0;  // position of the name in the name area
};

inline constexpr std::size_t kPackHeaderSize = 16;
inline constexpr std::size_t kPackEntrySize = 16;
inline constexpr std::uint32_t kPackIndexSeed = 0x5E2B9D47;
inline constexpr char kPackMagic[4] = {'Q', 'R', 'N', '\0'};

// Hash of a name's bytes up to its first zero byte; always below 65521.
std::uint32_t PackNameHash(std::string_view name);

enum class ScrambleDirection { Scramble, Unscramble };
// Adds (scrambles) or subtracts (unscrambles) a keystream derived from the seed, in place.
void PackScramble(std::uint32_t seed, std::span<std::uint8_t> bytes, ScrambleDirection direction);

class PackIndex {
 public:
  void Clear();

  // Reads a whole index. False when the file is shorter than its header, entries and name
  // area claim (a damaged index), or cannot be read.
  bool Read(platform::File& file);
  // Sorts the entries by hash and writes header, scrambled entries and scrambled names.
  bool Write(platform::File& file);
  // The bytes Write puts on disk (after sorting the entries by hash).
  std::string Serialize();

  std::vector<PackEntry>& entries() { return entries_; }
  const std::vector<PackEntry>& entries() const { return entries_; }
  const std::string& nameArea() const { return names_; }

  // The zero-terminated name at a name offset, never past the name area (empty when outside).
  std::string_view NameAt(std::uint32_t nameOffset) const;
  std::string_view NameOf(const PackEntry& entry) const { return NameAt(entry.nameOffset); }

  // Appends an entry whose name is added to the end of the name area; returns its position.
  std::size_t AddEntry(std::string_view name, std::uint32_t hash);

  // Copies the entries as they are now into the lookup copy (which must be sorted by hash).
  void TakeLookupCopy() { lookup_ = entries_; }
  // Position of the name in the lookup copy, or -1.
  int Lookup(std::string_view name) const;

  void SortByHash();
  void SortByName();  // the copy order of the content

 private:
  std::vector<PackEntry> entries_;
  std::string names_;
  std::vector<PackEntry> lookup_;
};

}  // namespace pack
