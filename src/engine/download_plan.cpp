// The download plan: the files of the record for the installed version, one download job per
// file with a size, and the progress figures while the worker fetches them.
#include "engine/download_plan.h"

#include <algorithm>
#include <optional>

#include "engine/fetch_report.h"
#include "engine/version_stage.h"
#include "platform/clock.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {

void DownloadPlan::Build(PatchInfoFile& patchInfo) {
  run_.Stage(kStageDownload);
  if (!planTaken_) {
    // The plan takes the items over; a repetition after an error keeps them.
    for (auto& record : patchInfo.records) {
      if (record->version != run_.progress().currentVersion) continue;
      for (auto& item : record->items) plan_.push_back(std::move(item));
    }
    for (auto& record : patchInfo.records) record->items.clear();
    planTaken_ = true;
  }
  if (plan_.empty()) {
    run_.context().sessionCompleted = true;
    CommitVersion(run_);
    run_.Decide(SessionResult::kCurrent);
    run_.Finished(kNoUpdateNeeded);
    run_.Finish();
    run_.CloseTransfers();
    return;
  }
  planFilesApplied_ = 0;
  if (!CheckDiskSpace()) {
    run_.Fail({"not enough free disk space for the patch files in",
               platform::PathToUtf8(run_.context().transfer.startDirectory), "", {}});
    run_.Error(kErrorDiskFull);
    run_.PauseUnlessFinished(run_.config().timing.repeatPauseMs);
    return;
  }
  if (!deltasChosen_) {
    if (auto refused = deltas_.Choose(plan_)) return run_.EndRefusingPatchInfo(std::move(*refused));
    deltasChosen_ = true;
  }
  QueueJobs(true);
  StartDownloads();
}

void DownloadPlan::QueueJobs(bool withDeltas) {
  run_.http().StopDownloadThread();  // empties the job lists of an earlier attempt
  jobs_.clear();
  for (const auto& item : plan_) {
    if (deltas_.Fetching(*item)) continue;
    const std::u16string name = item->WideName();
    AddJob({name, name + u".p", item->size});
  }
  wholeJobs_ = jobs_.size();
  deltaPhase_ = false;
  if (withDeltas) {
    fetchedWhole_.clear();
    for (const auto& item : plan_) {
      if (!deltas_.Fetching(*item)) fetchedWhole_.insert(item.get());
    }
    for (const DeltaDownload& download : deltas_.Downloads()) AddJob({download.url, download.local, download.size});
    deltaPhase_ = jobs_.size() > wholeJobs_;
    // A delta the server lacks sends its item to the whole file at once.
    if (deltaPhase_) run_.http().SetOptionalFrom(wholeJobs_);
  }
  const auto withoutJob = std::count_if(plan_.begin(), plan_.end(), [&](const auto& item) {
    return item->size == 0 || deltas_.Made().contains(item.get());
  });
  shownCount_ = static_cast<int>(jobs_.size()) + static_cast<int>(withoutJob);
  planBytes_ = static_cast<std::uint32_t>(JobBytes());  // what is downloaded: deltas in place of their items
}

bool DownloadPlan::FinishDeltas() {
  if (!deltaPhase_) return true;
  deltaPhase_ = false;
  if (!deltas_.ApplyDownloaded()) return true;
  // The items that fell back go after the ones the worker has fetched whole: those keep their
  // download.ifo slots, and the apply stage walks the plan in the worker's order.
  std::stable_partition(plan_.begin(), plan_.end(), [&](const auto& item) { return fetchedWhole_.contains(item.get()); });
  fetchedInEarlierLists_ += JobBytes();  // the session's count only grows: owners watch it for progress
  QueueJobs(false);
  StartDownloads();
  return complete_;
}

void DownloadPlan::StartDownloads() {
  run_.context().transfer.downloadThreadFinished = false;
  complete_ = false;
  if (jobs_.empty()) {
    complete_ = true;  // only files of size 0: nothing to fetch
  } else if (!run_.http().StartDownloadThread()) {
    run_.Fail({"cannot start the download worker", "", "", {}});
    run_.Error(kErrorUnknown);
    run_.PauseUnlessFinished(run_.config().timing.repeatPauseMs);
    return;
  }
  ReportPlan();
  downloadStartTime_ = platform::Milliseconds();
  heldMs_ = 0;
  pausedSince_.reset();
  lastReportTime_ = downloadStartTime_ - kReportIntervalMs;  // the first news is shown at once
  run_.progress().planBytesFetched = fetchedInEarlierLists_;
  run_.progress().downloading = true;
  run_.SetState(kStatePatch, kSubStateDownload);
}

bool DownloadPlan::CheckDiskSpace() {
  // Summed wide: the 32-bit plan bytes shown to the player wrap for plans beyond 4 GiB.
  std::uint64_t needed = 0;
  for (const auto& item : plan_) needed += item->size;
  const auto free = platform::FreeBytesAvailable(run_.context().transfer.startDirectory);
  return free && *free >= needed;
}

bool DownloadPlan::AddJob(const Job& job) {
  if (job.size == 0) return false;  // never downloaded
  const platform::Path jobPath = run_.LocalPath(job.local);
  // The names of the plan were judged when its record was chosen; this is the last guard.
  if (!platform::IsInsideDirectory(run_.context().transfer.startDirectory, jobPath)) return false;
  platform::MakeDirectoryPath(jobPath.parent_path());
  run_.http().AddUrl(job.url);
  run_.http().AddLocalPath(platform::PathToWide(jobPath));
  jobs_.push_back(job);
  return true;
}

void DownloadPlan::WaitForNews() {
  net::CHttp& http = run_.http();
  http.WaitForProgress(run_.config().timing.watchWaitMs);
  // A few reports a second are all a person reads: until the next one is due, only the worker's
  // end (which a stop request brings about too) cuts the pause short.
  const std::uint32_t sinceReport = platform::Milliseconds() - lastReportTime_;
  if (sinceReport < kReportIntervalMs) http.WaitForWorkerEnd(kReportIntervalMs - sinceReport);
  lastReportTime_ = platform::Milliseconds();
}

bool DownloadPlan::Watch() {
  if (jobs_.empty()) return complete_;  // no worker: nothing to wait for
  net::CHttp& http = run_.http();
  WaitForNews();
  // Read before the files: a worker that had finished by then left them as they end.
  const bool workerFinished = run_.context().transfer.downloadThreadFinished;
  const std::vector<net::WorkerFile> files = http.GetWorkerFiles();
  const ListFigures figures = FiguresOf(files);
  currentFileSize_ = jobs_[figures.current].size;
  currentFileBytes_ = figures.current < files.size() ? std::min(files[figures.current].bytes, currentFileSize_) : 0;
  run_.progress().planBytesFetched = fetchedInEarlierLists_ + figures.bytes;
  ReportProgress(figures);
  const std::vector<DownloadedFile> downloaded = Downloaded(files);
  if (!WatchFailures(files)) return false;
  if (workerFinished && figures.arrived && !http.WorkerGaveUp()) {
    run_.Downloading({figures.current, currentFileSize_, JobBytes(), true, downloaded});
    complete_ = Finish();
    return complete_;
  }
  run_.Downloading({figures.current, currentFileBytes_, figures.bytes, false, downloaded});
  return complete_;
}

DownloadPlan::ListFigures DownloadPlan::FiguresOf(const std::vector<net::WorkerFile>& files) const {
  using State = net::WorkerFile::State;
  ListFigures figures;
  figures.arrived = files.size() == jobs_.size();
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < files.size() && i < jobs_.size(); ++i) {
    const net::WorkerFile& file = files[i];
    const bool arrived = file.state == State::kArrived;
    // A delta given up leaves its item to be fetched whole afterwards.
    const bool settled = arrived || (file.state == State::kGivenUp && InDeltas(i));
    figures.bytes += arrived ? jobs_[i].size : std::min(file.bytes, jobs_[i].size);
    if (file.begun) ++figures.begun;
    if (!settled) figures.arrived = false;
    if (!settled && !current) {
      current = i;
    } else if (file.state == State::kFetching) {
      ++figures.fetching;
    }
  }
  figures.current = current.value_or(jobs_.size() - 1);
  return figures;
}

std::vector<DownloadedFile> DownloadPlan::Downloaded(const std::vector<net::WorkerFile>& files) const {
  std::vector<DownloadedFile> downloaded;
  downloaded.reserve(jobs_.size());
  for (std::size_t i = 0; i < files.size() && i < jobs_.size(); ++i) {
    const bool arrived = files[i].state == net::WorkerFile::State::kArrived;
    downloaded.push_back({arrived ? jobs_[i].size : std::min(files[i].bytes, jobs_[i].size), files[i].begun, arrived});
  }
  return downloaded;
}

bool DownloadPlan::Finish() {
  run_.http().StopDownloadThread();
  currentFileBytes_ = 0;
  currentFileSize_ = 0;
  return FinishDeltas();
}

bool DownloadPlan::WatchFailures(const std::vector<net::WorkerFile>& files) {
  using State = net::WorkerFile::State;
  net::CHttp& http = run_.http();
  if (run_.context().transfer.downloadThreadFinished && http.WorkerGaveUp()) {
    for (std::size_t i = 0; i < files.size() && i < jobs_.size(); ++i) {
      if (files[i].state == State::kGivenUp && !InDeltas(i) && run_.EndIfFetchGivenUp(jobs_[i].url)) return false;
    }
  }
  if (http.IsPaused()) {
    ShowNotice(kPausedNotice);
    return true;
  }
  // The file that has failed longest speaks for all that fail.
  const net::WorkerFile* longest = nullptr;
  std::size_t failing = 0;
  for (const net::WorkerFile& file : files) {
    if (file.failedAttempts == 0 || file.state == State::kArrived || file.state == State::kGivenUp) continue;
    ++failing;
    if (!longest || file.failedAttempts > longest->failedAttempts) longest = &file;
  }
  ShowNotice(longest ? RetryNotice(longest->failedAttempts, longest->status, failing) : std::u16string());
  return true;
}

void DownloadPlan::ShowNotice(std::u16string text) {
  if (text == shownNotice_) return;
  shownNotice_ = std::move(text);
  run_.Notice(shownNotice_);
}

void DownloadPlan::ReportPlan() {
  if (!run_.config().listener) return;
  std::vector<std::u16string> names;
  names.reserve(jobs_.size());
  for (const Job& job : jobs_) names.push_back(job.url);
  std::vector<PlannedDownload> files;
  files.reserve(jobs_.size());
  for (std::size_t i = 0; i < jobs_.size(); ++i) files.push_back({names[i], jobs_[i].size});
  run_.DownloadPlanned(files);
}

std::uint64_t DownloadPlan::JobBytes() const {
  std::uint64_t bytes = 0;
  for (const Job& job : jobs_) bytes += job.size;
  return bytes;
}

// The time the downloads ran, without the time the player held them: the speed shown after a
// pause is the speed while downloading, not an average that the pause pulled down.
std::uint32_t DownloadPlan::DownloadingMs() {
  const std::uint32_t now = platform::Milliseconds();
  const bool paused = run_.http().IsPaused();
  if (paused && !pausedSince_) pausedSince_ = now;
  if (!paused && pausedSince_) {
    heldMs_ += now - *pausedSince_;
    pausedSince_.reset();
  }
  const std::uint32_t held = heldMs_ + (pausedSince_ ? now - *pausedSince_ : 0);
  return std::max<std::uint32_t>(now - downloadStartTime_ - held, 1);
}

void DownloadPlan::ReportProgress(const ListFigures& figures) {
  if (!run_.config().listener) return;
  const auto [whole, hundredths] = Megabytes(planBytes_);
  const auto n = static_cast<std::int64_t>(std::max(figures.begun, figures.current + 1));
  const std::u16string total = platform::FormatText(u"总进度( %d/%d )  %d.%dM",
                                                    {n, std::int64_t{shownCount_}, whole, hundredths});
  run_.TotalProgress(total, planFilesApplied_, shownCount_, true);
  const std::uint32_t elapsed = DownloadingMs();
  // Over what this run received, by every transfer: bytes resumed from an earlier run arrived
  // at another time.
  const std::uint64_t received = run_.http().GetReceivedBytes();
  std::u16string file = platform::FormatText(
      u"文件进度(%dK/%dK)", {std::int64_t{currentFileBytes_ / 1024}, std::int64_t{currentFileSize_ / 1024}});
  if (figures.fetching > 0) {
    file += platform::FormatText(u"  另 %d 个文件同时下载", {static_cast<std::int64_t>(figures.fetching)});
  }
  // Held, nothing moves: a speed figure would be the last one, long stale.
  if (!run_.http().IsPaused()) file += platform::FormatText(u"      %uKB/s", {std::uint64_t{received / elapsed}});
  run_.FileProgress(file, static_cast<int>(currentFileBytes_), static_cast<int>(currentFileSize_), true);
}

}  // namespace engine
