// The inside of PatchSession, shared by the files that implement its stages (session and step
// machine, version discovery, download plan, applying, self-update). Not for the session's owners.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/patch_info.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "engine/version_four.h"
#include "engine/version_manager.h"
#include "net/http_client.h"
#include "signing/release_manifest.h"

namespace engine {

// Step machine positions.
inline constexpr int kStatePatchVersion = 2;  // (2, 0): patcher version check, patch information
inline constexpr int kStatePatch = 6;         // (6, 3) plan, (6, 4) self-update, (6, 5) downloads
inline constexpr int kSubStatePlan = 3;
inline constexpr int kSubStateSelfUpdate = 4;
inline constexpr int kSubStateDownload = 5;

inline constexpr char16_t kNoUpdateNeeded[] = u"游戏不需要更新";
inline constexpr char16_t kStageDownload[] = u"下载更新文件";
inline constexpr char16_t kStageApply[] = u"开始更新文件";
inline constexpr char16_t kUpdateFinished[] = u"更新结束";
inline constexpr char kNewPatcherFile[] = "vovUdede.exe.p";
inline constexpr char kResumeFile[] = "download.ifo";

// Whole megabytes and hundredths of a byte count ("%d.%dM": 1.05 MB prints as 1.5M).
std::pair<std::int64_t, std::int64_t> Megabytes(std::uint32_t bytes);
// A text with the megabytes of done and of total, e.g. "... %d.%dM / %d.%dM".
std::u16string MegabyteText(std::u16string_view format, std::uint32_t done, std::uint32_t total);

struct PatchSession::Impl {
  explicit Impl(SessionContext& context);

  // --- reports (each skipped without a listener) ---
  void Stage(std::u16string_view text);
  void Status(std::u16string_view text);
  void FileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  void TotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  void Finished(std::u16string_view text);
  void Error(unsigned id);
  void Message(std::u16string_view text);

  // --- session and step machine (patch_session.cpp) ---
  int Run();
  int RunLocked();
  void StepSession();
  void CloseTransfers();
  void SetFinished(std::uint32_t value);
  bool IsFinished() const { return finished.load() != 0; }
  // Sleeps up to ms, waking at once when the session is told to finish.
  void PauseUnlessFinished(std::uint32_t ms);
  void SetState(int newState, int newSubState);
  void SetPatchServer(std::u16string_view host);
  void SetPatchDirectory(std::u16string_view directory);
  // "http://" + host + "/" + [patch directory + "/"] + name.
  std::u16string ServerUrl(std::u16string_view name) const;
  platform::Path LocalPath(std::u16string_view relative) const;
  // Fetches a small file with up to 10 attempts.
  bool FetchSmallFile(std::u16string_view name, const platform::Path& local);

  // --- version discovery and patch information (version_stage.cpp) ---
  bool FetchPatchVersion();
  void CheckPatcherVersion();
  void FetchPatchInfo();
  // Applies the records to current/target; true when an update is needed.
  bool DecideTarget();
  void EndUpToDate();
  void EndTooOld();
  void RunBookkeeping();
  void CommitVersion();

  // --- download plan (download_plan.cpp) ---
  void BuildDownloadPlan();
  bool AddJob(std::u16string_view name, std::uint32_t size);
  void StartDownloads();
  bool CheckDiskSpace();
  int WatchDownloads();
  void ReportDownloadProgress(int n, std::uint32_t done);

  // --- applying (apply_stage.cpp) ---
  void ApplyPatches();
  bool LoadResumeRecords();
  bool ApplyAll();
  bool ApplyItem(const PatchItem& item);
  std::optional<net::DownloadRecord> RecordOf(const platform::Path& temporary);
  bool InstallCompressed(const std::u16string& name, const platform::Path& temporary);
  bool InstallPlain(const std::u16string& name, const platform::Path& temporary);
  void MarkInstalled(net::DownloadRecord record);
  bool UnpackArchives();
  bool MergeIntoPack();

  // --- signed releases (release_check.cpp); each passes at once without a publisher key ---
  bool AcceptSignedRelease();  // fetches and checks release.sig at the start of the session
  // Deletes the fetched file and ends the session unless it is the signed one of that name.
  bool CheckSignedFile(std::u16string_view name, const platform::Path& local);
  bool CheckSignedPlan();  // every fetched plan file, before the game is touched
  void DeletePlanTemporaries();
  void RefuseRelease(unsigned id);

  // --- self-update (self_update.cpp) ---
  void StartSelfUpdate();
  void SelfUpdateThread();
  void DownloadNewPatcher();
  void WaitPatcherDownload();

  SessionContext& context;
  SessionTiming timing;
  net::CHttp http;
  IPatchListener* listener = nullptr;
  IPatchDisplay* display = nullptr;

  std::atomic<std::uint32_t> finished{0};
  std::atomic<std::uint32_t> connected{0};
  std::atomic<std::uint32_t> running{0};
  std::atomic<int> state{-1};
  std::atomic<int> subState{-1};
  std::mutex pauseLock;
  std::condition_variable pauseWake;

  std::u16string host;
  std::uint32_t port = 80;
  std::u16string patchDirectory;
  serverdir::ServerState server;  // copy of the chosen server
  std::u16string standbyHost;
  std::uint32_t useStandby = 0;

  std::optional<signing::PublicKey> publisherKey;
  std::optional<signing::Manifest> manifest;  // accepted at the start of the session

  VersionFour serverPatcherVersion;
  std::u16string patcherExecutableName;
  std::atomic<std::uint32_t> currentVersion{0};
  std::atomic<std::uint32_t> targetVersion{0};
  VersionManager bookkeeping;
  PatchInfoFile patchInfo;

  // Plan: every item of the record for the current version; jobs are those with a size.
  std::vector<std::unique_ptr<PatchItem>> plan;
  std::vector<const PatchItem*> jobs;
  bool planTaken = false;
  std::uint32_t planBytes = 0;
  std::uint32_t downloadStartTime = 0;
  std::atomic<std::uint32_t> currentFileSize{0};
  std::atomic<std::uint32_t> currentFileBytes{0};
  std::atomic<std::uint32_t> downloadsComplete{0};
  int planFilesApplied = 0;
  // True from the start of the download worker until the apply stage or the end of the session.
  std::atomic<bool> downloading{false};
  // Bytes of the plan fetched so far as the last watch step saw them (64-bit: no wrap).
  std::atomic<std::uint64_t> planBytesFetched{0};

  std::vector<std::u16string> archivesToUnpack;
  std::optional<platform::File> resumeFile;

  std::thread sessionThread;
  std::thread selfUpdateThread;
  std::atomic<bool> selfUpdateFailed{false};
  std::atomic<bool> patcherDownloaded{false};
  std::atomic<bool> selfUpdateDone{false};
};

}  // namespace engine
