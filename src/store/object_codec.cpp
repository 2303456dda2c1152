#include "store/object_codec.h"

#include <zstd.h>

#include <memory>

#include "signing/release_manifest.h"
#include "store/chunker.h"

namespace store {
namespace {

using DCtxPtr = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

// A window no larger than the largest piece: a frame that asks for more is no object of ours.
constexpr int kMaxWindowLog = 22;
static_assert(std::size_t{1} << kMaxWindowLog == kMaxPieceBytes);

bool Failed(std::size_t code) { return ZSTD_isError(code) != 0; }

DCtxPtr MakeContext() {
  DCtxPtr context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (context && Failed(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxWindowLog))) context.reset();
  return context;
}

// One context per thread, made once: a player decodes thousands of objects.
ZSTD_DCtx* ThreadContext() {
  thread_local DCtxPtr context = MakeContext();
  return context.get();
}

}  // namespace

std::vector<std::uint8_t> CompressObject(std::span<const std::uint8_t> piece) {
  std::vector<std::uint8_t> stored(ZSTD_compressBound(piece.size()));
  const std::size_t size = ZSTD_compress(stored.data(), stored.size(), piece.data(), piece.size(), kObjectLevel);
  stored.resize(Failed(size) ? 0 : size);
  return stored;
}

std::uint64_t MaxStoredBytes(std::uint64_t size) { return ZSTD_COMPRESSBOUND(size); }

bool DecompressObject(std::span<const std::uint8_t> stored, std::span<std::uint8_t> out) {
  if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) return false;
  if (ZSTD_getFrameContentSize(stored.data(), stored.size()) != out.size()) return false;
  ZSTD_DCtx* context = ThreadContext();
  if (!context) return false;
  std::uint8_t none = 0;  // zstd wants a buffer even for an empty piece
  const std::size_t made =
      ZSTD_decompressDCtx(context, out.empty() ? &none : out.data(), out.size(), stored.data(), stored.size());
  return !Failed(made) && made == out.size();
}

signing::Digest HashOfPiece(std::span<const std::uint8_t> piece) {
  signing::Hasher hasher;
  hasher.Add(piece.data(), piece.size());
  return hasher.Finish().hash;
}

}  // namespace store
