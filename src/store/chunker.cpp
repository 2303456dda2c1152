#include "store/chunker.h"

#include <algorithm>
#include <array>

namespace store {
namespace {

// The gear table: one fixed 64-bit value per byte value, from splitmix64 of a fixed seed. It
// decides every cut point of every published store: changing it would make every object new.
constexpr std::array<std::uint64_t, 256> MakeGear() {
  std::array<std::uint64_t, 256> gear{};
  std::uint64_t state = 0x6175746f7061746cULL;
  for (std::uint64_t& value : gear) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    value = z ^ (z >> 31);
  }
  return gear;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGear();

// A cut is where the top bits of the hash are all zero: the hash is shifted left once a byte, so
// its top bits are those that carry the most bytes (up to 64). Before the average size a cut asks
// for two bits more than the average would, after it two fewer: the sizes gather round the
// average instead of spreading out geometrically.
constexpr int kAverageBits = 20;
static_assert(std::size_t{1} << kAverageBits == kAveragePieceBytes);
constexpr std::uint64_t TopBits(int bits) { return ~std::uint64_t{0} << (64 - bits); }
constexpr std::uint64_t kMaskBeforeAverage = TopBits(kAverageBits + 2);
constexpr std::uint64_t kMaskAfterAverage = TopBits(kAverageBits - 2);

}  // namespace

std::size_t NextCut(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= kMinPieceBytes) return bytes.size();
  const std::size_t end = std::min(bytes.size(), kMaxPieceBytes);
  const std::size_t average = std::min(end, kAveragePieceBytes);
  std::uint64_t hash = 0;
  std::size_t i = kMinPieceBytes;
  for (; i < average; ++i) {
    hash = (hash << 1) + kGear[bytes[i]];
    if ((hash & kMaskBeforeAverage) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    hash = (hash << 1) + kGear[bytes[i]];
    if ((hash & kMaskAfterAverage) == 0) return i + 1;
  }
  return end;
}

std::vector<std::uint32_t> CutPoints(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> pieces;
  while (!bytes.empty()) {
    const std::size_t length = NextCut(bytes);
    pieces.push_back(static_cast<std::uint32_t>(length));
    bytes = bytes.subspan(length);
  }
  return pieces;
}

}  // namespace store
