// The download plan: the files of the record for the installed version, one download job per
// file with a size, started on the transfer client's worker, and the progress figures while the
// worker fetches them. Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/patch_info.h"
#include "engine/session_run.h"

namespace engine {

class DownloadPlan {
 public:
  explicit DownloadPlan(SessionRun& run) : run_(run) {}

  // (6, 3): takes the items of the record for the installed version and starts the worker, which
  // moves the step machine to (6, 5); an empty plan ends the session, an error repeats the step.
  void Build(PatchInfoFile& patchInfo);
  // (6, 5): waits up to a second for the worker and reports; true once every file has arrived.
  bool Watch();
  // Every file of the plan (the apply stage installs them in this order).
  const std::vector<std::unique_ptr<PatchItem>>& Items() const { return plan_; }

 private:
  // Reports of the downloads: at most this often while they run.
  static constexpr std::uint32_t kReportIntervalMs = 200;

  bool AddJob(std::u16string_view name, std::uint32_t size);
  // Waits for a chunk, a failed try or the worker's end, then until a report is due.
  void WaitForNews();
  void StartDownloads();
  bool CheckDiskSpace();
  void ReportProgress(int n);
  // Shows a retry of the current file while it lasts; ends the session when the worker gave it up.
  bool WatchFailures(const PatchItem& current);
  void ReportPlan();
  std::uint64_t JobBytes() const;

  SessionRun& run_;
  // Every item of the record for the current version; jobs are those with a size.
  std::vector<std::unique_ptr<PatchItem>> plan_;
  std::vector<const PatchItem*> jobs_;
  bool planTaken_ = false;
  std::uint32_t planBytes_ = 0;
  std::uint32_t downloadStartTime_ = 0;
  std::uint32_t lastReportTime_ = 0;  // ms, of the latest figures shown
  std::uint32_t currentFileSize_ = 0;
  std::uint32_t currentFileBytes_ = 0;
  bool complete_ = false;
  int planFilesApplied_ = 0;
  std::uint32_t shownAttempts_ = 0;  // failed attempts the notice on screen counts
};

}  // namespace engine
