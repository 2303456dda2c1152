/*
 * Turns resume records into their 528-byte little-endian form in download.ifo and back, maps a
 * temporary file's path to the text a record keeps and back again, and keeps the mutex-guarded
 * table of records. EncodeRecord and DecodeRecord lay out the same fields: the two 32-bit counts
 * at offsets 0 and 4, the two flag bytes at 8 and 9, and the path field as UTF-16LE from offset
 * 10. RecordPathOf uses the absolute path when it fits and otherwise a path relative to the start
 * directory; FileOfRecord rebuilds the file from either form. The table is keyed by RecordKey, the
 * last part of the record's path.
 */
#include "net/download_record.h"

#include <algorithm>
#include <system_error>

#include "platform/text.h"

namespace net {
namespace {

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

// The path starts after bytesDone (4 bytes), totalSize (4), finished (1) and active (1): 4+4+1+1 =
// 10.
constexpr std::size_t kPathOffset = 10;

}  // namespace

std::u16string DownloadRecord::Path() const {
  // Stops at the first zero, or after all 259 units when the field holds none.
  const char16_t* end = std::find(path, path + kRecordPathChars, u'\0');
  return std::u16string(path, end);
}

void DownloadRecord::SetPath(std::u16string_view text) {
  std::fill(std::begin(path), std::end(path), u'\0');
  // Leaves at least the last unit zero, so a 300-character text keeps 258. The fill above clears
  // the tail of any longer path set earlier.
  const std::size_t count = std::min(text.size(), kRecordPathChars - 1);
  std::copy_n(text.begin(), count, path);
}

std::array<std::uint8_t, kRecordSize> EncodeRecord(const DownloadRecord& record) {
  std::array<std::uint8_t, kRecordSize> bytes{};
  PutU32(&bytes[0], record.bytesDone);
  PutU32(&bytes[4], record.totalSize);
  bytes[8] = record.finished;
  bytes[9] = record.active;
  // The view spans all 259 units, trailing zeros included, so the whole field is written and not
  // just the path.
  const std::string path = platform::WideToUtf16LeBytes(std::u16string_view(record.path, kRecordPathChars));
  std::copy(path.begin(), path.end(), bytes.begin() + kPathOffset);
  return bytes;
}

std::array<std::uint8_t, 4> EncodeBytesDone(std::uint32_t bytesDone) {
  std::array<std::uint8_t, 4> bytes{};
  PutU32(bytes.data(), bytesDone);
  return bytes;
}

// Every field but bytesDone is compared, and the path over its full width, so units after the
// terminator count too.
bool DiffersOnlyInBytesDone(const DownloadRecord& a, const DownloadRecord& b) {
  return a.totalSize == b.totalSize && a.finished == b.finished && a.active == b.active &&
         std::equal(std::begin(a.path), std::end(a.path), std::begin(b.path));
}

DownloadRecord DecodeRecord(const std::uint8_t* bytes) {
  DownloadRecord record;
  record.bytesDone = GetU32(bytes);
  record.totalSize = GetU32(bytes + 4);
  record.finished = bytes[8];
  record.active = bytes[9];
  const std::u16string path = platform::Utf16LeBytesToWide(
      std::string_view(reinterpret_cast<const char*>(bytes + kPathOffset), 2 * kRecordPathChars));
  std::copy(path.begin(), path.end(), record.path);
  return record;
}

std::u16string RecordKey(std::u16string_view path) {
  // "C:\tmp/a.bin" gives "a.bin"; a path that ends in a separator gives an empty key.
  const std::size_t last = path.find_last_of(u"\\/");
  return std::u16string(last == std::u16string_view::npos ? path : path.substr(last + 1));
}

std::optional<std::u16string> TransferContext::RecordPathOf(std::u16string_view localPath) const {
  std::error_code error;
  // Kept in the system's own form, whichever separators the caller used ("\\" on Windows).
  const platform::Path file = std::filesystem::absolute(platform::PathFromWide(localPath), error).make_preferred();
  if (error) return std::nullopt;
  if (std::u16string text = platform::PathToWide(file); text.size() <= kRecordPathMaxChars) return text;
  const platform::Path start = std::filesystem::absolute(startDirectory, error);
  if (error) return std::nullopt;
  // A file under start C:\p, such as C:\p\tmp\a.bin, gives tmp\a.bin; lexically_relative gives an
  // empty path when there is no relative form.
  const platform::Path relative = file.lexically_normal().lexically_relative(start.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;  // not below the start directory
  std::u16string text = platform::PathToWide(relative);
  if (text.size() > kRecordPathMaxChars) return std::nullopt;
  return text;
}

platform::Path TransferContext::FileOfRecord(std::u16string_view recordPath) const {
  const platform::Path path = platform::PathFromWide(recordPath);
  // An empty or absolute record path is used as it stands.
  if (path.empty() || path.is_absolute()) return path;
  return startDirectory / path;
}

void DownloadRecordTable::Clear() {
  std::lock_guard guard(lock_);
  records_.clear();
}

bool DownloadRecordTable::Empty() const {
  std::lock_guard guard(lock_);
  return records_.empty();
}

std::size_t DownloadRecordTable::Size() const {
  std::lock_guard guard(lock_);
  return records_.size();
}

std::optional<DownloadRecord> DownloadRecordTable::Find(std::u16string_view key) const {
  std::lock_guard guard(lock_);
  const auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void DownloadRecordTable::Store(const DownloadRecord& record) { Store(RecordKey(record.Path()), record); }

void DownloadRecordTable::Store(std::u16string_view key, const DownloadRecord& record) {
  std::lock_guard guard(lock_);
  // The std::less<> comparator finds the key without building a string; only a new entry copies
  // it.
  if (const auto it = records_.find(key); it != records_.end()) {
    it->second = record;
  } else {
    records_.emplace(std::u16string(key), record);
  }
}

}  // namespace net
