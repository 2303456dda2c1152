// The download plan: the files of the record for the installed version, one download job per
// file with a size, and the progress figures while the worker fetches them.
#include <algorithm>

#include "engine/path_guard.h"
#include "engine/session_impl.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace engine {

void PatchSession::Impl::BuildDownloadPlan() {
  Stage(kStageDownload);
  if (!planTaken) {
    // The plan takes the items over; a repetition after an error keeps them.
    for (auto& record : patchInfo.records) {
      if (record->version != currentVersion) continue;
      for (auto& item : record->items) plan.push_back(std::move(item));
    }
    for (auto& record : patchInfo.records) record->items.clear();
    planTaken = true;
  }
  if (plan.empty()) {
    context.sessionCompleted = true;
    CommitVersion();
    Finished(kNoUpdateNeeded);
    SetFinished(1);
    CloseTransfers();
    return;
  }
  planFilesApplied = 0;
  planBytes = 0;
  for (const auto& item : plan) planBytes += item->size;
  if (!CheckDiskSpace()) {
    Error(kErrorDiskFull);
    PauseUnlessFinished(timing.repeatPauseMs);
    return;
  }
  http.StopDownloadThread();  // empties the job lists of an earlier attempt
  jobs.clear();
  for (const auto& item : plan) {
    if (AddJob(item->WideName(), item->size)) jobs.push_back(item.get());
  }
  StartDownloads();
}

void PatchSession::Impl::StartDownloads() {
  context.transfer.downloadThreadFinished = false;
  downloadsComplete = 0;
  if (jobs.empty()) {
    downloadsComplete = 1;  // only files of size 0: nothing to fetch
  } else if (!http.StartDownloadThread()) {
    Error(kErrorUnknown);
    PauseUnlessFinished(timing.repeatPauseMs);
    return;
  }
  downloadStartTime = platform::Milliseconds();
  planBytesFetched = 0;
  downloading = true;
  SetState(kStatePatch, kSubStateDownload);
}

bool PatchSession::Impl::CheckDiskSpace() {
  // Summed wide: the 32-bit plan bytes shown to the player wrap for plans beyond 4 GiB.
  std::uint64_t needed = 0;
  for (const auto& item : plan) needed += item->size;
  const auto free = platform::FreeBytesAvailable(context.transfer.startDirectory);
  return free && *free >= needed;
}

bool PatchSession::Impl::AddJob(std::u16string_view name, std::uint32_t size) {
  if (size == 0) return false;  // never downloaded
  const std::u16string jobName = std::u16string(name) + u".p";
  const platform::Path jobPath = LocalPath(jobName);
  // The names of the plan were judged when its record was chosen; this is the last guard.
  if (!IsInsideDirectory(context.transfer.startDirectory, jobPath)) return false;
  platform::CreateDirectoryPath(jobPath.parent_path());
  http.AddUrl(name);
  http.AddLocalPath(platform::PathToWide(jobPath));
  return true;
}

int PatchSession::Impl::WatchDownloads() {
  http.WaitForProgress(1000);
  currentFileBytes = http.GetDownloadedBytes();
  if (jobs.empty()) return 1;
  const std::size_t n = std::min<std::size_t>(http.GetCurrentIndex() + 1, jobs.size());
  std::uint64_t before = 0;  // the files ahead of the current one
  for (std::size_t i = 0; i + 1 < n; ++i) before += jobs[i]->size;
  currentFileSize = jobs[n - 1]->size;
  // Right after the worker moves on, the count of the file before may still be read under the
  // new file's index: a file never counts beyond its size.
  planBytesFetched = before + std::min<std::uint32_t>(currentFileBytes, currentFileSize);
  const auto done = static_cast<std::uint32_t>(before) + currentFileBytes;  // 32-bit, as shown
  ReportDownloadProgress(static_cast<int>(n), done);
  if (n == jobs.size() && context.transfer.downloadThreadFinished) {
    http.StopDownloadThread();
    currentFileBytes = 0;
    currentFileSize = 0;
    downloadsComplete = 1;
  }
  return 1;
}

void PatchSession::Impl::ReportDownloadProgress(int n, std::uint32_t done) {
  if (!listener) return;
  const auto [whole, hundredths] = Megabytes(planBytes);
  const std::u16string total = platform::FormatText(
      u"总进度( %d/%d )  %d.%dM",
      {std::int64_t{n}, static_cast<std::int64_t>(plan.size()), whole, hundredths});
  TotalProgress(total, planFilesApplied, static_cast<int>(plan.size()), true);
  std::uint32_t elapsed = platform::Milliseconds() - downloadStartTime;
  if (elapsed == 0) elapsed = 1;
  const std::uint32_t bytes = currentFileBytes;
  const std::uint32_t size = currentFileSize;
  const std::u16string file = platform::FormatText(
      u"文件进度(%dK/%dK)      %uKB/s",
      {std::int64_t{bytes / 1024}, std::int64_t{size / 1024}, std::uint64_t{done / elapsed}});
  FileProgress(file, static_cast<int>(bytes), static_cast<int>(size), true);
}

}  // namespace engine
