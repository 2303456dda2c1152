// Where a file of the content store is cut into pieces: at points its own bytes choose (a gear
// hash over the last 64 bytes, FastCDC's normalised cut), so that bytes inserted into or removed
// from a file move only the cut points near them; every later piece keeps its bytes, and with them
// its object. A piece is never shorter than kMinPieceBytes (but for a file's last) nor longer than
// kMaxPieceBytes.
//   Sizes: about 1 MiB on average, so that a 1 GiB game is some thousand objects (a record of
// about 100 KB, and a request per MiB keeps one connection near its full speed), and a damaged
// byte costs its player about a MiB; at most 4 MiB, which bounds what a player holds in memory
// for one object; at least 256 KiB, below which the per-request cost would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace store {

inline constexpr std::size_t kMinPieceBytes = 256u << 10;
inline constexpr std::size_t kAveragePieceBytes = 1u << 20;
inline constexpr std::size_t kMaxPieceBytes = 4u << 20;

// The length of the piece that starts at bytes[0]: all of bytes when there are at most
// kMinPieceBytes, else a cut after kMinPieceBytes and at most kMaxPieceBytes. The cut depends only
// on the bytes from the piece's start to the cut (and, for the last piece, on the end of bytes).
std::size_t NextCut(std::span<const std::uint8_t> bytes);

// The lengths of the pieces of a whole file, in order; none for an empty one.
std::vector<std::uint32_t> CutPoints(std::span<const std::uint8_t> bytes);

}  // namespace store
