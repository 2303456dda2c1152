// The stored form of a store object: one zstd frame of the piece's bytes that names its content
// size. A player decodes it into a buffer of exactly the size its install record names, so an
// object from an untrusted server never makes more than that, and uses it only when the bytes
// decoded hash to the object's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signing/field_text.h"

struct ZSTD_DCtx_s;
using ZSTD_DCtx = ZSTD_DCtx_s;

namespace store {

// zstd's level 3, as the deltas use: higher levels cost the publisher far more time for little
// on game data, which is mostly compressed already.
inline constexpr int kObjectLevel = 3;

// The stored form of a piece (at most kMaxPieceBytes).
std::vector<std::uint8_t> CompressObject(std::span<const std::uint8_t> piece);

// The most bytes the stored form of a piece of `size` bytes may take.
std::uint64_t MaxStoredBytes(std::uint64_t size);

// Decodes stored objects, keeping one zstd context for all of them: a player decodes thousands.
// One per thread that decodes (the owner keeps it; no thread-local state, which the Windows
// release build's emulated TLS cannot carry into its debug information).
class ObjectDecoder {
 public:
  ObjectDecoder();
  ~ObjectDecoder();
  ObjectDecoder(const ObjectDecoder&) = delete;
  ObjectDecoder& operator=(const ObjectDecoder&) = delete;

  // Decodes a stored object into `out`, whose size is the piece's: false unless it is one zstd
  // frame, nothing after it, that names exactly that size and decodes to it.
  bool Decode(std::span<const std::uint8_t> stored, std::span<std::uint8_t> out);

 private:
  ZSTD_DCtx* context_;
};

// The BLAKE2b-256 of a piece's bytes: the name of its object.
signing::Digest HashOfPiece(std::span<const std::uint8_t> piece);

}  // namespace store
