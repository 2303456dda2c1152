// One running session as its stages see it: the configuration copied at its start, the server
// it talks to (its own copy, which the standby switch changes), the transfer client, the reports
// to the owner, and how the session ends. Lives on the session thread for one session; the
// self-update thread uses it too (reports, ends and the transfer client only). Internal to the
// engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/session_context.h"
#include "engine/session_state.h"
#include "net/http_client.h"
#include "platform/failure.h"
#include "platform/files.h"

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

// Whole megabytes and hundredths of a byte count ("%d.%dM": 1.05 MB prints as 1.5M).
std::pair<std::int64_t, std::int64_t> Megabytes(std::uint32_t bytes);
// A text with the megabytes of done and of total, e.g. "... %d.%dM / %d.%dM".
std::u16string MegabyteText(std::u16string_view format, std::uint32_t done, std::uint32_t total);

// How a small file of the patch server is fetched.
struct SmallFileRules {
  std::uint64_t maxBytes = net::kSmallFileMaxBytes;  // a longer answer is refused unread
  // A refusal (404...) ends the fetch at once instead of being asked again over the window.
  bool refusalIsFinal = false;
  // A refusal is an answer (the server has no such file), not a failure of the session.
  bool refusalIsAnswer = false;
};

// What a session owns for its whole run, handed to it by PatchSession.
struct SessionParts {
  SessionContext& context;
  net::CHttp& http;
  SessionProgress& progress;
  FinishFlag& finished;
  platform::FailureSlot& failure;
};

class SessionRun {
 public:
  // Points the transfer client at the configured server.
  SessionRun(const SessionConfig& config, const SessionParts& parts);

  const SessionConfig& config() const { return config_; }
  SessionContext& context() { return parts_.context; }
  net::CHttp& http() { return parts_.http; }
  SessionProgress& progress() { return parts_.progress; }

  // --- reports (each skipped without a listener or display) ---
  void Stage(std::u16string_view text);
  void Status(std::u16string_view text);
  void FileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  void TotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  void DownloadPlanned(std::span<const PlannedDownload> files);
  void Downloading(const DownloadProgress& progress);
  void Finished(std::u16string_view text);
  void PatcherDownloaded();
  // Also marks the stage as failing until the step machine moves on (SetState).
  void Error(unsigned id);
  // A box for the player, unless the owner has told the session to stop (nobody may be left
  // to answer it).
  void Message(std::u16string_view text);
  // A passing condition in place of the animated line; empty: the work goes on again.
  void Notice(std::u16string_view text);
  // The owner's display as the stages use it: its boxes follow the same rule as Message.
  IPatchDisplay* display() { return config_.display ? &stoppableDisplay_ : nullptr; }

  // --- how the session ends ---
  void Decide(SessionResult ending);  // the first decision stands
  // Keeps the first failure of the session and writes it as a debugger-output line.
  void Fail(platform::Failure failure);
  // The failure the transfer client names for its latest failed call, or the given one.
  void FailTransfer(platform::Failure otherwise);
  // A file as a failure names it: relative to the start directory when it lies below it.
  std::string Shown(const platform::Path& path) const;
  // After a fetch of name (a server path) that failed for good: when the server refused it or
  // its local file cannot be written, ends the session as failed, naming the file and the
  // server's answer or the system's error, and returns true; false for a passing failure.
  bool EndIfFetchGivenUp(std::u16string_view name);
  // The server's lists name what the game folder cannot hold: ends the session as failed with the
  // bad-patch-information error, before anything of the update is fetched.
  void EndRefusingPatchInfo(platform::Failure failure);
  // At the end of the thread: a session that has not decided was stopped by its owner, which
  // after a stage error that it was still repeating counts as that stage's failure.
  void DecideAtExit();

  // --- step machine ---
  void SetState(int state, int subState);
  bool IsFinished() const { return parts_.finished.Get() != 0; }
  // The owner told the session to stop: finished before the session decided how it ends.
  bool StopRequested() const { return IsFinished() && parts_.progress.result.load() == SessionResult::kNone; }
  void Finish();  // the session has reached an end: the step loop and the transfers stop
  void PauseUnlessFinished(std::uint32_t ms) { parts_.finished.PauseUnlessSet(ms); }
  void SetConnected(bool connected) { connected_ = connected; }
  bool Connected() const { return connected_; }
  // Stops the download worker and marks the session as no longer connected or downloading.
  void CloseTransfers();

  // --- the patch server ---
  const std::u16string& Host() const { return host_; }
  // Changes this session's server (the standby switch); the owner's configuration stays.
  void UseServer(std::u16string_view host, std::u16string_view patchDirectory);
  // "http://" + host + "/" + [patch directory + "/"] + name.
  std::u16string ServerUrl(std::u16string_view name) const;
  platform::Path LocalPath(std::u16string_view relative) const;
  // Fetches a small file: a passing failure is asked again after a growing pause, up to 10
  // attempts, a refusal over the refused window (or not at all, by the rules), a local file that
  // cannot be written not at all; each retry is shown as a notice. A failure is kept unless the
  // session finished; EndIfFetchGivenUp tells the kinds apart.
  bool FetchSmallFile(std::u16string_view name, const platform::Path& local, const SmallFileRules& rules = {});

 private:
  const SessionConfig& config_;
  SessionParts parts_;
  // Owned by the session thread.
  std::u16string host_;
  std::u16string patchDirectory_;
  bool connected_ = false;
  // A stage reported an error and has not succeeded since (it repeats on the next step).
  std::atomic<bool> errorPending_{false};

  class StoppableDisplay : public IPatchDisplay {
   public:
    explicit StoppableDisplay(SessionRun& run) : run_(run) {}
    void ShowUnpackText(std::u16string_view text) override { run_.config_.display->ShowUnpackText(text); }
    void ShowMessage(std::u16string_view text) override { run_.Message(text); }

   private:
    SessionRun& run_;
  };
  StoppableDisplay stoppableDisplay_{*this};
};

}  // namespace engine
