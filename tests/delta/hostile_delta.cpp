#include "delta/hostile_delta.h"

#include <algorithm>

namespace deltatest {
namespace {

void PutLe(std::string& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(value >> (8 * i));
}

constexpr std::uint64_t kFrameMagic = 0xFD2FB528;
constexpr std::uint64_t kHeaderMagic = 0x184D2A5A;  // a skippable frame's, as the delta's header
constexpr std::uint64_t kMostBlockBytes = 128 << 10;
constexpr std::uint64_t kRleBlock = 1;

}  // namespace

// Frame header: magic; a descriptor whose top bits ask for an 8-byte content size (or none, with
// a window descriptor either way); the window as an exponent over 2^10. Then blocks, each a
// 3-byte header (last flag, type, size) and, for a repeated byte, that byte.
std::string FrameBytes(const ZeroFrame& frame) {
  std::string bytes;
  PutLe(bytes, kFrameMagic, 4);
  bytes += static_cast<char>(frame.namedSize ? 0xC0 : 0x00);
  bytes += static_cast<char>((frame.windowLog - 10) << 3);
  if (frame.namedSize) PutLe(bytes, *frame.namedSize, 8);
  const std::uint64_t most = std::min<std::uint64_t>(std::uint64_t{1} << frame.windowLog, kMostBlockBytes);
  std::uint64_t left = frame.zeros;
  do {
    const std::uint64_t size = std::min(left, most);
    left -= size;
    const std::uint64_t type = size ? kRleBlock : 0;  // no bytes: an empty raw block
    PutLe(bytes, (left == 0 ? 1 : 0) | (type << 1) | (size << 3), 3);
    if (size) bytes += '\0';
  } while (left);
  return bytes;
}

std::string DeltaBytes(const delta::DeltaHeader& header, std::string_view frame) {
  std::string bytes;
  PutLe(bytes, kHeaderMagic, 4);
  PutLe(bytes, 8 + 2 * (8 + 32), 4);
  bytes += "apdelta1";
  for (const delta::Content* content : {&header.base, &header.result}) {
    PutLe(bytes, content->size, 8);
    bytes.append(content->hash.begin(), content->hash.end());
  }
  return bytes.append(frame);
}

delta::Content ZerosContent(std::uint64_t size) {
  const std::string block(64 << 10, '\0');
  signing::Hasher hasher;
  for (std::uint64_t left = size; left;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    hasher.Add(block.data(), now);
    left -= now;
  }
  return {size, hasher.Finish().hash};
}

std::string AttackDelta(const delta::Content& base) {
  const delta::DeltaHeader header{base, {kAttackResultBytes, delta::NoBaseHash()}};
  return DeltaBytes(header, FrameBytes({31, kAttackResultBytes, kAttackResultBytes}));
}

}  // namespace deltatest
