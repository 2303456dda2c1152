// The resume record of one planned file (528 bytes in download.ifo) and the table through
// which the transfer worker and the patch engine share them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace net {

inline constexpr std::size_t kRecordPathChars = 259;
// The longest path a record keeps: one less than the field holds, so that a kept path is never
// mistaken for one that was cut to fit.
inline constexpr std::size_t kRecordPathMaxChars = kRecordPathChars - 2;

#pragma pack(push, 1)
struct DownloadRecord {
  std::uint32_t bytesDone = 0;  // bytes of the file already in its temporary file
  std::uint32_t totalSize = 0;  // full size as the server reported it
  std::uint8_t finished = 0;    // 1 once the apply stage installed the file
  std::uint8_t active = 0;      // 1 while the file still has to be fetched
  char16_t path[kRecordPathChars] = {};  // temporary file, zero-terminated, zero-filled

  std::u16string Path() const;
  void SetPath(std::u16string_view path);  // cut to 258 characters
};
#pragma pack(pop)
static_assert(sizeof(DownloadRecord) == 528, "download.ifo record layout");

inline constexpr std::size_t kRecordSize = sizeof(DownloadRecord);
inline constexpr char16_t kRecordFileName[] = u"download.ifo";

// Byte offset of record i in download.ifo (after the 4-byte plan version).
constexpr std::uint32_t RecordOffset(std::uint32_t index) { return 4 + 528 * index; }

// The record as it lies in download.ifo (little-endian), and back.
std::array<std::uint8_t, kRecordSize> EncodeRecord(const DownloadRecord& record);
DownloadRecord DecodeRecord(const std::uint8_t* bytes);
// The bytes-done field as it lies at the start of a record: the one field that moves while a
// file arrives, so a slot that holds the rest of the record already is brought up to date by it.
std::array<std::uint8_t, 4> EncodeBytesDone(std::uint32_t bytesDone);
// Whether two records differ in nothing but their bytes done.
bool DiffersOnlyInBytesDone(const DownloadRecord& a, const DownloadRecord& b);

// The part of a path after its last separator ("\" or "/"), the whole path when it has none.
std::u16string RecordKey(std::u16string_view path);

// Records by file name (code-unit order). Guarded by a lock, though the owners only change it
// while no worker runs.
class DownloadRecordTable {
 public:
  void Clear();
  bool Empty() const;
  std::size_t Size() const;
  std::optional<DownloadRecord> Find(std::u16string_view key) const;
  void Store(const DownloadRecord& record);  // under RecordKey(record.Path())
  // The same, for a caller that keeps the record's key (a transfer stores its record per chunk).
  void Store(std::u16string_view key, const DownloadRecord& record);

 private:
  mutable std::mutex lock_;
  std::map<std::u16string, DownloadRecord, std::less<>> records_;
};

// The values the transfer client shares with the patch engine. The owner (the application or
// a test) makes one and passes it to every client.
struct TransferContext {
  DownloadRecordTable records;
  std::atomic<bool> downloadThreadFinished{false};
  platform::Path startDirectory;  // download.ifo and every local patch file live here

  platform::Path RecordFilePath() const { return platform::ResolveNameCase(startDirectory / kRecordFileName); }
  // The text a resume record keeps for a temporary file: its path when that fits the record,
  // else its path relative to the start directory; nullopt when neither fits (the file is then
  // fetched without a record).
  std::optional<std::u16string> RecordPathOf(std::u16string_view localPath) const;
  // The file that a record's path names; a relative one lies below the start directory.
  platform::Path FileOfRecord(std::u16string_view recordPath) const;
};

}  // namespace net
