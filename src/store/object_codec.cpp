/*
 * Compresses pieces into single zstd frames, decodes them back under strict checks, and hashes
 * piece bytes. CompressObject fills a buffer sized to zstd's worst case at kObjectLevel.
 * ObjectDecoder keeps one decompression context whose window is capped at kMaxWindowLog, and
 * Decode checks the frame against the output span's size before it decodes anything.
 */
#include "store/object_codec.h"

#include <zstd.h>

#include "signing/release_manifest.h"
#include "store/chunker.h"

namespace store {
namespace {

// A window no larger than the largest piece: a frame that asks for more is no object of ours.
constexpr int kMaxWindowLog = 22;
// The window cap and the largest piece must stay equal: 1 << 22 is 4194304 bytes, so changing
// either one alone fails the build.
static_assert(std::size_t{1} << kMaxWindowLog == kMaxPieceBytes);

bool Failed(std::size_t code) { return ZSTD_isError(code) != 0; }

}  // namespace

std::vector<std::uint8_t> CompressObject(std::span<const std::uint8_t> piece) {
  std::vector<std::uint8_t> stored(ZSTD_compressBound(piece.size()));
  const std::size_t size = ZSTD_compress(stored.data(), stored.size(), piece.data(), piece.size(), kObjectLevel);
  // An empty vector is the only sign of failure given to the caller.
  stored.resize(Failed(size) ? 0 : size);
  return stored;
}

std::uint64_t MaxStoredBytes(std::uint64_t size) { return ZSTD_COMPRESSBOUND(size); }

ObjectDecoder::ObjectDecoder() : context_(ZSTD_createDCtx()) {
  // If the cap cannot be set, the context is dropped, and Decode then refuses every object rather
  // than decode without the cap.
  if (context_ && Failed(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kMaxWindowLog))) {
    ZSTD_freeDCtx(context_);
    context_ = nullptr;
  }
}

ObjectDecoder::~ObjectDecoder() { ZSTD_freeDCtx(context_); }

bool ObjectDecoder::Decode(std::span<const std::uint8_t> stored, std::span<std::uint8_t> out) {
  if (!context_) return false;
  // A zstd error and a frame followed by extra bytes both fail this equality.
  if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) return false;
  // A frame that does not name its size gives zstd's special value, so only a frame naming exactly
  // out.size() passes; for example, a 1000-byte buffer needs a frame that says 1000.
  if (ZSTD_getFrameContentSize(stored.data(), stored.size()) != out.size()) return false;
  std::uint8_t none = 0;  // zstd wants a buffer even for an empty piece
  const std::size_t made =
      ZSTD_decompressDCtx(context_, out.empty() ? &none : out.data(), out.size(), stored.data(), stored.size());
  // A decode that errors or makes fewer bytes than out holds both count as failure.
  return !Failed(made) && made == out.size();
}

signing::Digest HashOfPiece(std::span<const std::uint8_t> piece) {
  signing::Hasher hasher;
  hasher.Add(piece.data(), piece.size());
  return hasher.Finish().hash;
}

}  // namespace store
