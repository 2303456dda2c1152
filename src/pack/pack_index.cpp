/*
 * Reads, builds and writes the pack index: a header, then a table of fixed-size entries (hash,
 * size, offset, name offset), then a name area of zero-terminated names, with the table and the
 * name area both stored scrambled. Read unscrambles and decodes the two areas into entries_ and
 * names_. AddEntry appends an entry and its name. Serialize sorts by hash, then encodes and
 * scrambles. Lookup searches lookup_, which it expects to be ordered by hash.
 */
#include "pack/pack_index.h"

#include <algorithm>
#include <cstring>

#include "pack/pack_name.h"

namespace pack {

namespace {

constexpr std::uint32_t kHashModulus = 65521;
constexpr std::uint32_t kScrambleMultiplier = 50351;

// Little-endian: 0x11223344 is stored as 44 33 22 11.
void PutU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Each record holds the four fields at byte offsets 0, 4, 8 and 12, the order DecodeEntries reads
// them back.
std::vector<std::uint8_t> EncodeEntries(const std::vector<PackEntry>& entries) {
  std::vector<std::uint8_t> bytes(entries.size() * kPackEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* out = bytes.data() + i * kPackEntrySize;
    PutU32(out, entries[i].hash);
    PutU32(out + 4, entries[i].size);
    PutU32(out + 8, entries[i].offset);
    PutU32(out + 12, entries[i].nameOffset);
  }
  return bytes;
}

// Bytes after the last whole record are ignored.
std::vector<PackEntry> DecodeEntries(const std::vector<std::uint8_t>& bytes) {
  std::vector<PackEntry> entries(bytes.size() / kPackEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* in = bytes.data() + i * kPackEntrySize;
    entries[i] = {GetU32(in), GetU32(in + 4), GetU32(in + 8), GetU32(in + 12)};
  }
  return entries;
}

}  // namespace

// Each byte less 32 (in 8 bits) is shifted by 0, 5, 10, 15, 20, then 0 again, and summed; a zero
// byte ends the name. For "AB", 'A' gives 33 and 'B' gives 34<<5 = 1088, so the sum is 1121. The
// sum wraps at 32 bits before the modulus.
std::uint32_t PackNameHash(std::string_view name) {
  std::uint32_t sum = 0;
  unsigned shift = 0;
  for (char c : name) {
    if (c == '\0') break;
    const auto reduced = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - 32);
    sum += static_cast<std::uint32_t>(reduced) << shift;
    shift += 5;
    if (shift >= 25) shift = 0;
  }
  return sum % kHashModulus;
}

// The state is multiplied before each byte and its bits 16 to 23 form the key. Unscrambling with
// the same seed undoes scrambling only if the stream restarts at the seed for each area, as Read
// and Serialize do.
void PackScramble(std::uint32_t seed, std::span<std::uint8_t> bytes, ScrambleDirection direction) {
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    state *= kScrambleMultiplier;
    const auto key = static_cast<std::uint8_t>(state >> 16);
    byte = static_cast<std::uint8_t>(direction == ScrambleDirection::Scramble ? byte + key : byte - key);
  }
}

void PackIndex::Clear() {
  entries_.clear();
  names_.clear();
  lookup_.clear();
}

bool PackIndex::Read(platform::File& file) {
  Clear();
  const std::optional<std::uint64_t> fileSize = file.Size();
  std::uint8_t header[kPackHeaderSize];
  if (!fileSize || !file.ReadExact(header, sizeof header)) return false;
  // The counts are widened to 64 bits, so the size check below cannot overflow.
  const std::uint64_t count = GetU32(header + 4);
  const std::uint64_t nameBytes = GetU32(header + 8);
  // Checked before anything is allocated: a damaged count must not size a buffer.
  if (kPackHeaderSize + count * kPackEntrySize + nameBytes > *fileSize) return false;
  std::vector<std::uint8_t> entryBytes(count * kPackEntrySize);
  std::string names(nameBytes, '\0');
  if (!file.ReadExact(entryBytes.data(), entryBytes.size()) || !file.ReadExact(names.data(), names.size())) {
    return false;
  }
  // Each area starts its own key stream from the seed, matching Serialize.
  PackScramble(kPackIndexSeed, entryBytes, ScrambleDirection::Unscramble);
  PackScramble(kPackIndexSeed, std::span(reinterpret_cast<std::uint8_t*>(names.data()), names.size()),
               ScrambleDirection::Unscramble);
  entries_ = DecodeEntries(entryBytes);
  names_ = std::move(names);
  return true;
}

std::string PackIndex::Serialize() {
  // Sorting reorders entries_ itself, so Write changes the order; name offsets stay valid because
  // names_ does not move.
  SortByHash();
  std::uint8_t header[kPackHeaderSize] = {};
  std::memcpy(header, kPackMagic, sizeof kPackMagic);
  PutU32(header + 4, static_cast<std::uint32_t>(entries_.size()));
  PutU32(header + 8, static_cast<std::uint32_t>(names_.size()));
  std::vector<std::uint8_t> entryBytes = EncodeEntries(entries_);
  PackScramble(kPackIndexSeed, entryBytes, ScrambleDirection::Scramble);
  std::string names = names_;
  PackScramble(kPackIndexSeed, std::span(reinterpret_cast<std::uint8_t*>(names.data()), names.size()),
               ScrambleDirection::Scramble);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(entryBytes.data()), entryBytes.size());
  bytes += names;
  return bytes;
}

bool PackIndex::Write(platform::File& file) {
  const std::string bytes = Serialize();
  return file.Write(bytes.data(), bytes.size());
}

// An offset past the name area gives an empty view; otherwise the name runs to the next zero or to
// the end of the area.
std::string_view PackIndex::NameAt(std::uint32_t nameOffset) const {
  if (nameOffset >= names_.size()) return {};
  std::string_view rest = std::string_view(names_).substr(nameOffset);
  return rest.substr(0, rest.find('\0'));
}

std::size_t PackIndex::AddEntry(std::string_view name, std::uint32_t hash) {
  // A name area read from disk may end without the zero of its last name; without one here the
  // new name would be joined to that name.
  if (!names_.empty() && names_.back() != '\0') names_.push_back('\0');
  // Size and offset start at zero for the caller to fill; the returned position holds only until
  // the next sort.
  entries_.push_back({hash, 0, 0, static_cast<std::uint32_t>(names_.size())});
  names_.append(name);
  names_.push_back('\0');
  return entries_.size() - 1;
}

int PackIndex::Lookup(std::string_view name) const {
  const std::uint32_t hash = PackNameHash(name);
  std::size_t pos = 0;
  // Steps of half the size, halving (4, 2, 1 for 8 entries), move pos only onto entries whose hash
  // is below the target, so every match lies at or after pos. The scan below then finishes the
  // search.
  for (std::size_t step = lookup_.size() / 2; step > 0; step /= 2) {
    if (lookup_[pos + step].hash < hash) pos += step;
  }
  for (; pos < lookup_.size(); ++pos) {
    if (lookup_[pos].hash > hash) return -1;
    // Equal hashes are told apart by name; the result is a position in lookup_.
    if (lookup_[pos].hash == hash && NameOf(lookup_[pos]) == name) return static_cast<int>(pos);
  }
  return -1;
}

void PackIndex::SortByHash() {
  // Stable, so entries of equal hash keep their relative order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const PackEntry& a, const PackEntry& b) { return a.hash < b.hash; });
}

// Order follows CompareAnsiNames; equal names keep their relative order.
void PackIndex::SortByName() {
  std::stable_sort(entries_.begin(), entries_.end(), [this](const PackEntry& a, const PackEntry& b) {
    return CompareAnsiNames(NameOf(a), NameOf(b)) < 0;
  });
}

}  // namespace pack
