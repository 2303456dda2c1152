// The download plan: the files of the record for the installed version, one download job per
// file with a size, started on the transfer client's worker, and the progress figures while the
// worker fetches them. Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/delta_fetch.h"
#include "engine/patch_info.h"
#include "engine/session_run.h"

namespace engine {

class DownloadPlan {
 public:
  DownloadPlan(SessionRun& run, ReleaseCheck& release) : run_(run), deltas_(run, release) {}

  // (6, 3): takes the items of the record for the installed version and starts the worker, which
  // moves the step machine to (6, 5); an empty plan ends the session, an error repeats the step.
  void Build(PatchInfoFile& patchInfo);
  // (6, 5): waits up to a second for the worker and reports; true once every file has arrived.
  bool Watch();
  // Every file of the plan (the apply stage installs them in this order).
  const std::vector<std::unique_ptr<PatchItem>>& Items() const { return plan_; }
  // The items whose temporary files deltas made, once every file has arrived.
  const std::set<const PatchItem*>& FromDeltas() const { return deltas_.Made(); }

 private:
  // Reports of the downloads: at most this often while they run.
  static constexpr std::uint32_t kReportIntervalMs = 200;

  // One file for the worker: a whole item, or a delta.
  struct Job {
    std::u16string url;    // the name on the server
    std::u16string local;  // relative to the game folder
    std::uint32_t size = 0;
  };

  // The worker's list as one step of the watch sees it.
  struct ListFigures {
    std::size_t current = 0;   // the first file that has not arrived (the last once all have)
    std::size_t begun = 0;     // files a try has begun of
    std::size_t fetching = 0;  // besides the current file, files a try is under way of
    std::uint64_t bytes = 0;   // of the list on disk, each file counted up to its size
    bool arrived = false;      // every file the plan needs has arrived
  };

  bool AddJob(const Job& job);
  ListFigures FiguresOf(const std::vector<net::WorkerFile>& files) const;
  // The files as the listener sees them.
  std::vector<DownloadedFile> Downloaded(const std::vector<net::WorkerFile>& files) const;
  // After the worker has fetched every file: applies the deltas, fetches the items that fell
  // back, and says whether the plan is complete.
  bool Finish();
  // The worker's list: the items fetched whole, in plan order (their download.ifo slots are the
  // ones the apply stage walks), then, unless they are done, the deltas.
  void QueueJobs(bool withDeltas);
  // After the worker: applies the deltas and, when an item fell back, fetches it whole. True
  // once nothing is left to fetch.
  bool FinishDeltas();
  bool InDeltas(std::size_t job) const { return deltaPhase_ && job >= wholeJobs_; }
  // Waits for a chunk, a failed try or the worker's end, then until a report is due.
  void WaitForNews();
  void StartDownloads();
  bool CheckDiskSpace();
  void ReportProgress(const ListFigures& figures);
  std::uint32_t DownloadingMs();
  // Shows a pause, or the retries of the files that fail, while they last; ends the session when
  // the worker gave up a file the plan needs.
  bool WatchFailures(const std::vector<net::WorkerFile>& files);
  void ShowNotice(std::u16string text);
  void ReportPlan();
  std::uint64_t JobBytes() const;

  SessionRun& run_;
  // Every item of the record for the current version; jobs are those with a size.
  std::vector<std::unique_ptr<PatchItem>> plan_;
  std::vector<Job> jobs_;
  std::size_t wholeJobs_ = 0;  // the first jobs, the rest being deltas
  DeltaFetch deltas_;
  bool deltasChosen_ = false;
  bool deltaPhase_ = false;  // the worker fetches deltas beside the whole items
  std::set<const PatchItem*> fetchedWhole_;  // the items the worker fetched whole beside the deltas
  std::uint64_t fetchedInEarlierLists_ = 0;   // bytes of the worker's lists before the current one
  int shownCount_ = 0;       // files the totals count: the worker's and those without a job
  bool planTaken_ = false;
  std::uint32_t planBytes_ = 0;
  std::uint32_t downloadStartTime_ = 0;
  std::uint32_t heldMs_ = 0;                 // the time the player held the downloads
  std::optional<std::uint32_t> pausedSince_;  // when the current hold began
  std::uint32_t lastReportTime_ = 0;  // ms, of the latest figures shown
  std::uint32_t currentFileSize_ = 0;
  std::uint32_t currentFileBytes_ = 0;
  bool complete_ = false;
  int planFilesApplied_ = 0;
  std::u16string shownNotice_;  // the pause or retry notice on screen
};

}  // namespace engine
