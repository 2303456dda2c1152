#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_c_stableInBuffer: the mapped input is not copied again
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "delta/delta_file.h"
#include "platform/file_mapping.h"
#include "platform/files.h"

namespace delta {
namespace {

// The skippable frame in front of the zstd frame: magic, payload length, then the payload
// { tag, base size, base hash, result size, result hash }, integers little-endian.
constexpr std::uint32_t kHeaderMagic = ZSTD_MAGIC_SKIPPABLE_START + 0xA;
constexpr char kHeaderTag[8] = {'a', 'p', 'd', 'e', 'l', 't', 'a', '1'};
constexpr std::size_t kPayloadSize = sizeof kHeaderTag + 2 * (8 + 32);
constexpr std::size_t kHeaderSize = 8 + kPayloadSize;
constexpr int kMinWindowLog = ZSTD_WINDOWLOG_MIN;
constexpr int kMaxWindowLog = ZSTD_WINDOWLOG_MAX_64;

using CCtxPtr = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutU64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t GetLe(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes; i-- > 0;) value = (value << 8) | at[i];
  return value;
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const DeltaHeader& header) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  PutU32(bytes.data(), kHeaderMagic);
  PutU32(bytes.data() + 4, kPayloadSize);
  std::uint8_t* at = bytes.data() + 8;
  std::memcpy(at, kHeaderTag, sizeof kHeaderTag);
  at += sizeof kHeaderTag;
  for (const Content* content : {&header.base, &header.result}) {
    PutU64(at, content->size);
    std::memcpy(at + 8, content->hash.data(), 32);
    at += 40;
  }
  return bytes;
}

std::optional<DeltaHeader> DecodeHeader(const std::uint8_t* bytes) {
  if (GetLe(bytes, 4) != kHeaderMagic || GetLe(bytes + 4, 4) != kPayloadSize) return std::nullopt;
  const std::uint8_t* at = bytes + 8;
  if (std::memcmp(at, kHeaderTag, sizeof kHeaderTag) != 0) return std::nullopt;
  at += sizeof kHeaderTag;
  DeltaHeader header;
  for (Content* content : {&header.base, &header.result}) {
    content->size = GetLe(at, 8);
    std::memcpy(content->hash.data(), at + 8, 32);
    at += 40;
  }
  return header;
}

Outcome Fail(Failure failure, std::string message) {
  Outcome outcome;
  outcome.failure = failure;
  outcome.message = std::move(message);
  return outcome;
}

std::string Name(const platform::Path& path) { return platform::PathToUtf8(path); }

// Where an output is written until it is complete and checked.
platform::Path PartPath(const platform::Path& out) {
  return platform::PathFromUtf8(platform::PathToUtf8(out) + ".part");
}

// Where an output is written until it is complete and checked: a leftover of an earlier run is
// removed first, and the file is removed again unless Keep moves it into place. Whatever writes it
// is closed before this is destroyed.
class PartFile {
 public:
  explicit PartFile(const platform::Path& out) : out_(out), part_(PartPath(out)) {
    platform::MakeWritable(part_);
    platform::EraseFile(part_);
  }
  ~PartFile() {
    if (!kept_) platform::EraseFile(part_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  const platform::Path& path() const { return part_; }
  bool Keep() {
    platform::MakeWritable(out_);
    kept_ = platform::RenameReplacing(part_, out_);
    return kept_;
  }

 private:
  platform::Path out_, part_;
  bool kept_ = false;
};

std::optional<Content> ContentOf(const platform::Path& path) {
  const auto digest = signing::DigestFile(path);
  if (!digest) return std::nullopt;
  return Content{digest->size, digest->hash};
}

bool Failed(std::size_t code) { return ZSTD_isError(code) != 0; }

// A compressor for patch-from: the base as the frame's prefix, long-distance matching, and a
// window that reaches back over the base.
CCtxPtr Compressor(const platform::FileMapping& base, std::uint64_t targetSize, const MakeSettings& settings) {
  CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) return cctx;
  const int windowLog = settings.windowLog ? settings.windowLog : WindowLogFor(base.size(), targetSize);
  ZSTD_CCtx* c = cctx.get();
  const bool ok = !Failed(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, settings.level)) &&
                  !Failed(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog)) &&
                  !Failed(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1)) &&
                  !Failed(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0)) &&  // BLAKE2b checks the result
                  !Failed(ZSTD_CCtx_setParameter(c, ZSTD_c_stableInBuffer, 1)) &&
                  !Failed(ZSTD_CCtx_setPledgedSrcSize(c, targetSize)) &&
                  !Failed(ZSTD_CCtx_refPrefix(c, base.bytes().data(), base.size()));
  if (!ok) cctx.reset();
  return cctx;
}

// Compresses the whole mapped target into the delta file.
Outcome Compress(ZSTD_CCtx* cctx, const platform::FileMapping& target, platform::File& file, const platform::Path& path,
                 const Progress& progress) {
  ZSTD_inBuffer in{target.bytes().data(), target.size(), 0};
  std::vector<std::uint8_t> buffer(ZSTD_CStreamOutSize());
  for (;;) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    const std::size_t left = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
    if (Failed(left)) return Fail(Failure::kUnreadableInput, std::string("zstd: ") + ZSTD_getErrorName(left));
    if (out.pos && !file.Write(buffer.data(), out.pos)) return Fail(Failure::kWriteFailed, Name(path) + ": cannot be written");
    if (progress) progress(in.pos, in.size);
    if (left == 0) return {};
  }
}

// The declarations a delta makes before its frame agree: the result is the one the caller
// expects (the delta index's entry) and the base has the size the delta was made from.
Outcome CheckDeclarations(const DeltaHeader& header, const BaseBytes& base, const std::optional<Content>& expected,
                          const std::string& deltaName) {
  if (expected && *expected != header.result) {
    return Fail(Failure::kWrongResult, deltaName + ": makes another file than the one expected");
  }
  if (base.bytes.size() != header.base.size) {
    return Fail(Failure::kWrongBase, base.name + ": has " + std::to_string(base.bytes.size()) +
                                         " bytes; the delta was made from a file of " + std::to_string(header.base.size));
  }
  return {};
}

// The frame's own header agrees with the delta's: a zstd frame that names the result's size and
// asks for no larger window than the one that reaches over base and result (the window the maker
// picks). Checked before anything is decoded or any space is taken for the result.
Outcome CheckFrame(std::span<const std::uint8_t> start, const DeltaHeader& header, const std::string& deltaName) {
  ZSTD_frameHeader frame{};
  const std::size_t need = ZSTD_getFrameHeader(&frame, start.data(), start.size());
  if (Failed(need) || frame.frameType != ZSTD_frame) return Fail(Failure::kDamaged, deltaName + ": no zstd frame after its header");
  if (need != 0) return Fail(Failure::kDamaged, deltaName + ": ends inside its frame's header");
  if (frame.frameContentSize != header.result.size) {
    return Fail(Failure::kWrongResult, deltaName + ": its frame names another size than its header");
  }
  if (frame.windowSize > std::uint64_t{1} << WindowLogFor(header.base.size, header.result.size)) {
    return Fail(Failure::kDamaged, deltaName + ": its frame asks for a larger window than base and result need");
  }
  return {};
}

// A decompressor for this delta: the base as prefix, no window larger than the one that reaches
// over base and result, and the result written in place into a buffer of exactly its size, so
// that zstd keeps no window of its own: its memory is the same whatever the frame asks for.
DCtxPtr Decompressor(std::span<const std::uint8_t> base, const DeltaHeader& header) {
  DCtxPtr dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) return dctx;
  const int windowLog = WindowLogFor(header.base.size, header.result.size);
  if (Failed(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, windowLog)) ||
      Failed(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1)) ||
      Failed(ZSTD_DCtx_refPrefix(dctx.get(), base.data(), base.size()))) {
    dctx.reset();
  }
  return dctx;
}

// How much of the result stays in the process's memory at most before its pages are left to the
// system's cache of the file (the file's pages, wherever the frame's matches reach back to, are
// read in again when touched).
constexpr std::size_t kResidentResultBytes = 16u << 20;
// The input given to one call of the decoder. A block takes at least 4 bytes of frame and makes
// at most 128 KiB, so one call makes at most 16 MiB however well the frame compresses (98 KB of
// frame make 3 GiB).
constexpr std::size_t kInputPerCall = 512;

// The delta file after its header, read in zstd's own chunks; the first one holds the frame's header.
struct FrameInput {
  platform::File& file;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(ZSTD_DStreamInSize());
  ZSTD_inBuffer in{buffer.data(), 0, 0};
  bool Next() {
    in = {buffer.data(), file.Read(buffer.data(), buffer.size()), 0};
    return in.size != 0;
  }
};

Outcome DecodeFailure(std::size_t code, const std::string& deltaName) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_dstSize_tooSmall) {
    return Fail(Failure::kWrongResult, deltaName + ": makes more than it names");
  }
  return Fail(Failure::kDamaged, deltaName + ": damaged (" + ZSTD_getErrorName(code) + ")");
}

// Decodes the one frame into the result, which has exactly the size the delta names: zstd fails
// the moment the frame would make more.
Outcome Decompress(ZSTD_DCtx* dctx, FrameInput& input, const platform::WritableFileMapping& result,
                   const std::string& deltaName, const Progress& progress) {
  std::uint8_t none = 0;  // where an empty result "is": zstd takes no null buffer
  ZSTD_outBuffer out{result.size() ? result.bytes().data() : &none, result.size(), 0};
  std::size_t evicted = 0;
  std::size_t left = 1;  // zstd's hint: 0 once the frame is complete
  while (input.in.pos < input.in.size || input.Next()) {
    if (left == 0) return Fail(Failure::kDamaged, deltaName + ": bytes after the end of its frame");
    ZSTD_inBuffer slice{input.in.src, std::min(input.in.size, input.in.pos + kInputPerCall), input.in.pos};
    left = ZSTD_decompressStream(dctx, &out, &slice);
    input.in.pos = slice.pos;
    if (Failed(left)) return DecodeFailure(left, deltaName);
    if (out.pos - evicted >= kResidentResultBytes) {
      result.Evict(out.pos);
      evicted = out.pos;
    }
    if (progress) progress(out.pos, out.size);
  }
  if (left != 0) return Fail(Failure::kDamaged, deltaName + ": ends before its frame does");
  if (out.pos != out.size) return Fail(Failure::kWrongResult, deltaName + ": makes less than it names");
  return {};
}

}  // namespace

const signing::Digest& NoBaseHash() {
  static const signing::Digest hash = [] {
    signing::Hasher hasher;
    return hasher.Finish().hash;
  }();
  return hash;
}

int WindowLogFor(std::uint64_t baseSize, std::uint64_t resultSize) {
  const std::uint64_t reach = std::max<std::uint64_t>(baseSize + resultSize, 1);
  const int log = static_cast<int>(std::bit_width(reach - 1));  // the smallest 2^log >= reach
  return std::clamp(log, kMinWindowLog, kMaxWindowLog);
}

Outcome MakeDelta(const platform::Path& base, const platform::Path& target, const platform::Path& out,
                  const MakeSettings& settings, const Progress& progress) {
  auto baseMap = platform::FileMapping::Open(base);
  const auto baseContent = ContentOf(base);
  if (!baseMap || !baseContent) return Fail(Failure::kUnreadableInput, Name(base) + ": cannot be read");
  auto targetMap = platform::FileMapping::Open(target);
  const auto targetContent = ContentOf(target);
  if (!targetMap || !targetContent) return Fail(Failure::kUnreadableInput, Name(target) + ": cannot be read");
  targetMap->AdviseSequential();
  const DeltaHeader header{*baseContent, *targetContent};
  PartFile part(out);
  auto file = platform::File::Open(part.path(), platform::File::Mode::Create);
  if (!file) return Fail(Failure::kWriteFailed, Name(part.path()) + ": cannot be created");
  const auto headerBytes = EncodeHeader(header);
  if (!file->Write(headerBytes.data(), headerBytes.size())) {
    return Fail(Failure::kWriteFailed, Name(part.path()) + ": cannot be written");
  }
  CCtxPtr cctx = Compressor(*baseMap, targetMap->size(), settings);
  if (!cctx) return Fail(Failure::kUnreadableInput, "zstd refuses the settings (level " + std::to_string(settings.level) + ")");
  Outcome outcome = Compress(cctx.get(), *targetMap, *file, part.path(), progress);
  if (!outcome) return outcome;
  // Unmapped before the delta moves into place, which may be over one of its inputs.
  cctx.reset();
  baseMap.reset();
  targetMap.reset();
  const auto size = file->Size();
  file->Close();
  if (!size || !part.Keep()) return Fail(Failure::kWriteFailed, Name(out) + ": cannot be written");
  outcome.header = header;
  outcome.deltaSize = *size;
  return outcome;
}

std::optional<DeltaHeader> ReadDeltaHeader(const platform::Path& delta) {
  auto file = platform::File::Open(delta, platform::File::Mode::Read);
  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (!file || !file->ReadExact(bytes.data(), bytes.size())) return std::nullopt;
  return DecodeHeader(bytes.data());
}

namespace {

// Reads the delta's header and the start of its frame, and checks them against each other, the
// base and what the caller expects.
Outcome ReadAndCheck(FrameInput& input, const BaseBytes& base, const std::optional<Content>& expected,
                     const std::string& deltaName, DeltaHeader& header) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  const auto read = input.file.ReadExact(bytes.data(), bytes.size()) ? DecodeHeader(bytes.data()) : std::nullopt;
  if (!read) return Fail(Failure::kNotADelta, deltaName + ": not a delta file, or its header is damaged");
  header = *read;
  Outcome outcome = CheckDeclarations(header, base, expected, deltaName);
  if (!outcome) return outcome;
  input.Next();
  return CheckFrame({input.buffer.data(), input.in.size}, header, deltaName);
}

// Decodes the frame into `file`, made with the result's size; the decoder and the file's mapping
// are gone when it returns.
Outcome DecodeInto(const platform::Path& file, std::span<const std::uint8_t> base, const DeltaHeader& header,
                   FrameInput& input, const std::string& deltaName, const Progress& progress) {
  DCtxPtr dctx = Decompressor(base, header);
  if (!dctx) return Fail(Failure::kUnreadableInput, "zstd cannot start");
  const auto result = platform::WritableFileMapping::Create(file, header.result.size);
  if (!result) {
    return Fail(Failure::kWriteFailed, Name(file) + ": cannot be made with " + std::to_string(header.result.size) + " bytes");
  }
  return Decompress(dctx.get(), input, *result, deltaName, progress);
}

// Applies the delta to the base's bytes. `mapping`, when it holds the base's mapping, is released
// before the result moves into place, which may be over the base file itself (a mapped file
// cannot be replaced on Windows).
Outcome ApplyToBytes(const BaseBytes& base, std::optional<platform::FileMapping>& mapping, const platform::Path& delta,
                     const platform::Path& out, const std::optional<Content>& expected, const Progress& progress) {
  auto deltaFile = platform::File::Open(delta, platform::File::Mode::Read);
  if (!deltaFile) return Fail(Failure::kUnreadableInput, Name(delta) + ": cannot be read");
  FrameInput input{*deltaFile};
  DeltaHeader header;
  Outcome outcome = ReadAndCheck(input, base, expected, Name(delta), header);
  if (!outcome) return outcome;
  PartFile part(out);
  outcome = DecodeInto(part.path(), base.bytes, header, input, Name(delta), progress);
  if (!outcome) return outcome;
  mapping.reset();
  const auto made = ContentOf(part.path());
  if (!made || *made != header.result) {
    return Fail(Failure::kWrongResult, Name(delta) + ": the result differs from the file the delta names "
                                                     "(another base of the same size, or a damaged delta)");
  }
  if (!part.Keep()) return Fail(Failure::kWriteFailed, Name(out) + ": cannot be written");
  outcome.header = header;
  outcome.deltaSize = platform::FileLength(delta).value_or(0);
  return outcome;
}

}  // namespace

Outcome ApplyDelta(const platform::Path& base, const platform::Path& delta, const platform::Path& out,
                   const std::optional<Content>& expected, const Progress& progress) {
  std::optional<platform::FileMapping> mapping = platform::FileMapping::Open(base);
  if (!mapping) {
    if (!platform::FileExists(delta)) return Fail(Failure::kUnreadableInput, Name(delta) + ": cannot be read");
    return Fail(Failure::kUnreadableInput, Name(base) + ": cannot be read");
  }
  const BaseBytes bytes{mapping->bytes(), Name(base)};
  return ApplyToBytes(bytes, mapping, delta, out, expected, progress);
}

Outcome ApplyDelta(const BaseBytes& base, const platform::Path& delta, const platform::Path& out,
                   const std::optional<Content>& expected, const Progress& progress) {
  std::optional<platform::FileMapping> none;  // the caller's bytes stay the caller's
  return ApplyToBytes(base, none, delta, out, expected, progress);
}

}  // namespace delta
