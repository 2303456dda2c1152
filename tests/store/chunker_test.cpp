// The cut points of the store: bounded sizes, and bytes inserted into a file change only the
// pieces near the insertion, so a changed part of a large file costs only its pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "store/chunker.h"
#include "store/object_codec.h"

namespace store {
namespace {

std::vector<std::uint8_t> Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

std::set<signing::Digest> PieceHashes(const std::vector<std::uint8_t>& bytes) {
  std::set<signing::Digest> hashes;
  std::size_t offset = 0;
  for (std::uint32_t length : CutPoints(bytes)) {
    hashes.insert(HashOfPiece(std::span(bytes).subspan(offset, length)));
    offset += length;
  }
  return hashes;
}

TEST(Chunker, PiecesCoverTheFileWithinTheirBounds) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMinPieceBytes, kMinPieceBytes + 1, std::size_t{24} << 20}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint32_t> cuts = CutPoints(Noise(size, 1));
    EXPECT_EQ(std::accumulate(cuts.begin(), cuts.end(), std::uint64_t{0}), size);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      EXPECT_LE(cuts[i], kMaxPieceBytes);
      if (i + 1 < cuts.size()) {
        EXPECT_GE(cuts[i], kMinPieceBytes);
      }
    }
  }
  // Bytes that never cut (all alike) are cut at the largest size.
  const std::vector<std::uint32_t> flat = CutPoints(std::vector<std::uint8_t>(9u << 20, 0));
  EXPECT_EQ(flat.front(), kMaxPieceBytes);
}

TEST(Chunker, AnInsertionChangesOnlyThePiecesNearIt) {
  const std::vector<std::uint8_t> before = Noise(32u << 20, 2);
  std::vector<std::uint8_t> after = before;
  const std::vector<std::uint8_t> inserted = Noise(1000, 3);
  after.insert(after.begin() + (16 << 20), inserted.begin(), inserted.end());
  const std::set<signing::Digest> old = PieceHashes(before), now = PieceHashes(after);
  std::size_t newPieces = 0;
  for (const auto& hash : now) newPieces += old.contains(hash) ? 0 : 1;
  EXPECT_GE(old.size(), 16u) << "about a MiB a piece";
  EXPECT_LE(newPieces, 2u) << "of " << now.size();
}

}  // namespace
}  // namespace store
