/*
 * Stores a list of string pairs in a binary file and reads it back. The layout is a little-endian
 * u32 pair count, then each string as a u32 byte length and its ANSI bytes with a terminating
 * zero, scrambled by a repeating 16-byte additive key. Load tracks the bytes left in the file so
 * no length can claim more than the file holds, and it appends to the list only after every pair
 * has parsed. AddIfMissing refuses strings too long for Load, so whatever Save writes can be read
 * back.
 */
#include "engine/test_server_file.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace engine {
namespace {

// Little-endian: the bytes 01 02 00 00 give 0x0201 = 513.
std::optional<std::uint32_t> ReadU32(platform::File& file) {
  std::uint8_t bytes[4];
  if (!file.ReadExact(bytes, sizeof bytes)) return std::nullopt;
  // The top byte is widened to u32 before its shift of 24, since a byte of 0x80 or more shifted as
  // a promoted int would reach the sign bit.
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                    static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Writes the least significant byte first, the inverse of ReadU32: 513 appends 01 02 00 00.
void AppendU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

// One string: its length (checked against the limit and the bytes left), then its scrambled
// bytes, read up to the first zero.
std::optional<std::u16string> ReadString(platform::File& file, std::uint64_t& bytesLeft) {
  std::optional<std::uint32_t> length = ReadU32(file);
  // The four length bytes are charged to bytesLeft before the length is compared, so a length
  // equal to what remains is accepted and one byte more is refused.
  if (!length || bytesLeft < 4) return std::nullopt;
  bytesLeft -= 4;
  if (*length > kMaxEncodedStringBytes || *length > bytesLeft) return std::nullopt;
  std::string bytes(*length, '\0');
  if (!file.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
  bytesLeft -= *length;
  auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
  // Unscrambling restarts the key at offset 0, matching AppendString, which scrambled each string
  // on its own.
  Unscramble(data, data, static_cast<int>(bytes.size()));
  // Cuts at the first zero, so a stored "ab\0" of length 3 becomes "ab"; bytes without a zero are
  // all kept.
  bytes.resize(std::string_view(bytes.c_str()).size());
  return platform::AnsiToWide(bytes);
}

void AppendString(std::string& out, std::u16string_view text) {
  std::string bytes = platform::WideToAnsi(text);
  bytes.push_back('\0');
  auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
  Scramble(data, data, static_cast<int>(bytes.size()));
  // The stored length counts the terminator: "ab" is written as 3.
  AppendU32(out, static_cast<std::uint32_t>(bytes.size()));
  out += bytes;
}

// The + 1 is the terminator AppendString adds, so 1021 ANSI bytes is the longest string accepted.
bool FitsTheReader(std::u16string_view text) { return platform::WideToAnsi(text).size() + 1 <= kMaxEncodedStringBytes; }

}  // namespace

void Scramble(const std::uint8_t* source, std::uint8_t* target, int n) {
  // The sum wraps mod 256, and i % 16 cycles the key from its first byte on each call.
  for (int i = 0; i < n; ++i) target[i] = static_cast<std::uint8_t>(source[i] + kScrambleKey[i % 16]);
}

void Unscramble(const std::uint8_t* source, std::uint8_t* target, int n) {
  for (int i = 0; i < n; ++i) target[i] = static_cast<std::uint8_t>(source[i] - kScrambleKey[i % 16]);
}

bool TestServerFile::Load(const std::filesystem::path& path) {
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file) return false;
  std::optional<std::uint64_t> size = file->Size();
  std::optional<std::uint32_t> count = ReadU32(*file);
  if (!size || !count) return false;
  std::uint64_t bytesLeft = *size - 4;
  std::vector<Pair> loaded;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::optional<std::u16string> first = ReadString(*file, bytesLeft);
    // The second string is read only when the first succeeded.
    std::optional<std::u16string> second = first ? ReadString(*file, bytesLeft) : std::nullopt;
    if (!second) return false;
    loaded.emplace_back(std::move(*first), std::move(*second));
  }
  pairs_.insert(pairs_.end(), loaded.begin(), loaded.end());
  return true;
}

bool TestServerFile::Save(const std::filesystem::path& path) const {
  std::string bytes;
  AppendU32(bytes, static_cast<std::uint32_t>(pairs_.size()));
  for (const Pair& pair : pairs_) {
    AppendString(bytes, pair.first);
    AppendString(bytes, pair.second);
  }
  if (platform::FileExists(path) && platform::IsReadOnly(path)) return false;
  // A cut list would stop the next start.
  return platform::WriteFileReplacing(path, bytes);
}

bool TestServerFile::Contains(std::u16string_view first, std::u16string_view second) const {
  for (const Pair& pair : pairs_) {
    if (pair.first == first && pair.second == second) return true;
  }
  return false;
}

bool TestServerFile::AddIfMissing(std::u16string_view first, std::u16string_view second) {
  // A duplicate returns true, so true means the pair is present after the call.
  if (Contains(first, second)) return true;
  if (!FitsTheReader(first) || !FitsTheReader(second)) return false;
  pairs_.emplace_back(first, second);
  return true;
}

}  // namespace engine
