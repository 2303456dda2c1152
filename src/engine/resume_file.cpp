/*
 * Keeps download.ifo as a four-byte plan version followed by fixed-size download records.
 * PrepareResumeFile creates the file, cuts it back to the version, or loads its records after
 * ReviseRecord has matched each one against its temporary file. ClearFinishedUpdate deletes the
 * file once the installed version reaches its plan, and clears the small state files' temporaries
 * by their name pattern.
 */
#include "engine/resume_file.h"

#include <array>
#include <string_view>

#include "platform/path_guard.h"
#include "platform/text.h"

namespace engine {
namespace {

using platform::File;

// Writes the version little-endian at offset 0, so on a new or truncated file it becomes the
// header; for example, 0x01020304 is written as 04 03 02 01.
bool WritePlanVersion(File& file, std::uint32_t version) {
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
                                             static_cast<std::uint8_t>(version >> 16),
                                             static_cast<std::uint8_t>(version >> 24)};
  return file.Seek(0) && file.Write(bytes.data(), bytes.size());
}

std::optional<std::uint32_t> ReadPlanVersion(File& file) {
  std::array<std::uint8_t, 4> bytes{};
  if (!file.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void DeleteTemporaryFile(const platform::Path& path) {
  // The file is made writable first so that a read-only temporary can be erased too.
  platform::MakeWritable(path);
  platform::EraseFile(path);
}

// Loads every complete record that follows the plan version.
void LoadRecords(File& file, net::TransferContext& context) {
  std::array<std::uint8_t, net::kRecordSize> bytes{};
  // Stops at the first short read, so a partial record left at the end by an interrupted write is
  // ignored.
  while (file.Read(bytes.data(), bytes.size()) == bytes.size()) {
    const net::DownloadRecord record = net::DecodeRecord(bytes.data());
    if (record.Path().empty()) continue;  // the slot of a file fetched without a record
    const platform::Path temporary = context.FileOfRecord(record.Path());
    // A damaged or foreign file must not make us delete anything outside the game directory.
    if (!platform::IsInsideDirectory(context.startDirectory, temporary)) continue;
    // A path that fills the field may have been cut, and then names another file (a.zip.p cut
    // to the installed a.zip): such a record says nothing reliable about any file.
    if (record.Path().size() > net::kRecordPathMaxChars) continue;
    context.records.Store(ReviseRecord(record, temporary));
  }
}

// A temporary of one of the session's small files: "<file>.tmp<pid>-<n>" or "<file>.p".
bool IsSmallFileTemporary(std::string_view name) {
  for (std::string_view file : {"GameVersionManage.ini", "curpatchinfo.dat", "release.time", "release.trust",
                                "release.record", "TestServer.dat"}) {
    if (!name.starts_with(file)) continue;
    const std::string_view rest = name.substr(file.size());
    // For example, "release.time.tmp42-3" and "release.time.p" match, while "release.time.tmp42"
    // (no dash) and "release.time" itself do not.
    if (rest == ".p" || (rest.starts_with(".tmp") && rest.find('-') != std::string_view::npos)) return true;
  }
  return false;
}

}  // namespace

void ClearFinishedUpdate(std::uint32_t installedVersion, const net::TransferContext& context) {
  const platform::Path resume = context.RecordFilePath();
  if (auto file = File::Open(resume, File::Mode::Read)) {
    const std::optional<std::uint32_t> plan = ReadPlanVersion(*file);
    file->Close();
    // A missing or short version keeps the file; only a plan at or below the installed version
    // deletes it.
    if (plan && *plan <= installedVersion) DeleteTemporaryFile(resume);
  }
  ClearSmallFileTemporaries(context.startDirectory);
}

void ClearSmallFileTemporaries(const platform::Path& folder) {
  const auto entries = platform::ListDirectory(folder);
  for (const auto& entry : entries.value_or(std::vector<platform::DirectoryEntry>{})) {
    if (!entry.isDirectory && IsSmallFileTemporary(entry.name)) {
      DeleteTemporaryFile(folder / platform::PathFromWide(platform::Utf8ToWide(entry.name)));
    }
  }
}

net::DownloadRecord ReviseRecord(net::DownloadRecord record, const platform::Path& temporary) {
  const std::optional<std::uint64_t> length = platform::FileLength(temporary);
  // The cases in order: a finished record deletes its temporary and goes inactive; no temporary
  // restarts from zero; an unfinished count resumes; a full count with a matching length is done;
  // a full count whose file length differs is discarded and restarted.
  if (record.finished == 1) {
    if (platform::FileExists(temporary)) DeleteTemporaryFile(temporary);
    record.active = 0;
  } else if (!length) {
    record.bytesDone = 0;
    record.active = 1;
  } else if (record.bytesDone != record.totalSize) {
    record.active = 1;
  } else if (*length == record.totalSize) {
    record.active = 0;
  } else {
    DeleteTemporaryFile(temporary);
    record.bytesDone = 0;
    record.active = 1;
  }
  return record;
}

void PrepareResumeFile(std::uint32_t targetVersion, net::TransferContext& context) {
  context.records.Clear();
  const platform::Path path = context.RecordFilePath();
  if (!platform::FileExists(path)) {
    if (std::optional<File> created = File::Open(path, File::Mode::Create)) WritePlanVersion(*created, targetVersion);
    return;
  }
  std::optional<File> file = File::Open(path, File::Mode::ReadWrite);
  // An empty file is left as it is and loads nothing.
  if (!file || file->Size().value_or(0) == 0) return;
  const std::optional<std::uint32_t> planVersion = ReadPlanVersion(*file);
  // A header shorter than four bytes reads as no version, which never equals the target, so such a
  // file is re-headed.
  if (planVersion == targetVersion) {
    LoadRecords(*file, context);
  } else if (file->Truncate(0)) {
    WritePlanVersion(*file, targetVersion);
  }
}

}  // namespace engine
