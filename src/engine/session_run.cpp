/*
 * Carries out the chores that every stage of a patch session shares: resetting the progress values
 * for each session, the finished flag whose pause wakes early, megabyte figures for progress
 * texts, and SessionRun's reports, ending decisions and small-file fetches. Reports reach the
 * configured listener only when one is set. The first call to Decide fixes the session's result,
 * and Fail keeps only the first failure. The constructor points the transfer client at the
 * configured server, timing, limits and mirrors before any stage runs, and UseServer later moves
 * the client and the URLs this run builds together.
 */
#include "engine/session_run.h"

#include <chrono>

#include "engine/fetch_report.h"
#include "platform/debug_output.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {

// ---------- shared state ----------

void SessionProgress::Reset(std::uint32_t installedVersion) {
  // Every value goes back to its starting figure except currentVersion, which starts at the
  // installed version; result returns to kNone so that Decide can decide again.
  running = 0;
  subState = -1;
  state = -1;
  currentVersion = installedVersion;
  targetVersion = 0;
  downloading = false;
  planBytesFetched = 0;
  result = SessionResult::kNone;
  selfUpdateFailed = false;
}

void FinishFlag::Set(std::uint32_t value) {
  {
    // The value is stored under the lock, so a pause that has just tested its predicate cannot
    // miss the wake; the notify follows once the lock is released.
    std::lock_guard<std::mutex> hold(lock_);
    value_ = value;
  }
  wake_.notify_all();
}

void FinishFlag::PauseUnlessSet(std::uint32_t ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate makes a flag set before the wait return at once and keeps a spurious wake from
  // ending the pause early; a zero ms pause tests the flag once.
  wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return value_ != 0; });
}

std::pair<std::int64_t, std::int64_t> Megabytes(std::uint32_t bytes) {
  // Example: 1572864 bytes is 1.5 MB, so the whole part is 1 and the hundredths are 150 % 100 =
  // 50; both parts are truncated, not rounded.
  const double mb = static_cast<double>(bytes) / 1048576.0;
  return {static_cast<std::int64_t>(mb), static_cast<std::int64_t>(mb * 100) % 100};
}

std::u16string MegabyteText(std::u16string_view format, std::uint32_t done, std::uint32_t total) {
  const auto [doneWhole, doneHundredths] = Megabytes(done);
  const auto [totalWhole, totalHundredths] = Megabytes(total);
  // The four numbers fill the format's placeholders in this order: done whole, done hundredths,
  // total whole, total hundredths.
  return platform::FormatText(format, {doneWhole, doneHundredths, totalWhole, totalHundredths});
}

// ---------- the running session ----------

SessionRun::SessionRun(const SessionConfig& config, const SessionParts& parts)
    : config_(config), parts_(parts) {
  // Timing, limits and mirrors are set before UseServer names the host, so the first fetch of the
  // first stage already uses them.
  parts_.http.SetTiming(config.timing.transfer);
  parts_.http.SetDownloadLimits(config.downloads);
  parts_.http.SetMirrors(config.mirrors);
  UseServer(config.host, config.patchDirectory);
}

void SessionRun::Stage(std::u16string_view text) {
  if (config_.listener) config_.listener->OnStage(text);
}
void SessionRun::Status(std::u16string_view text) {
  if (config_.listener) config_.listener->OnStatus(text);
}
void SessionRun::FileProgress(std::optional<std::u16string_view> text, int current, int total,
                              bool setBar) {
  if (config_.listener) config_.listener->OnFileProgress(text, current, total, setBar);
}
void SessionRun::TotalProgress(std::optional<std::u16string_view> text, int current, int total,
                               bool setBar) {
  if (config_.listener) config_.listener->OnTotalProgress(text, current, total, setBar);
}
void SessionRun::DownloadPlanned(std::span<const PlannedDownload> files) {
  if (config_.listener) config_.listener->OnDownloadPlan(files);
}
void SessionRun::Downloading(const DownloadProgress& progress) {
  if (config_.listener) config_.listener->OnDownloadProgress(progress);
}
void SessionRun::Finished(std::u16string_view text) {
  if (config_.listener) config_.listener->OnFinished(text);
}
void SessionRun::PatcherDownloaded() {
  if (config_.listener) config_.listener->OnPatcherDownloaded();
}
void SessionRun::Error(unsigned id) {
  // The flag is set whether or not a listener exists. SetState clears it with an empty notice when
  // the next stage moves on, and DecideAtExit reads it to tell a failure from a stop.
  errorPending_ = true;
  if (config_.listener) config_.listener->OnError(id);
}
void SessionRun::Message(std::u16string_view text) {
  if (config_.display && !StopRequested()) config_.display->ShowMessage(text);
}
void SessionRun::Notice(std::u16string_view text) {
  if (config_.listener) config_.listener->OnNotice(text);
}

void SessionRun::Decide(SessionResult ending) {
  SessionResult none = SessionResult::kNone;
  // compare_exchange_strong replaces only kNone, so the first ending stands and later calls change
  // nothing; `none` receives the current value on failure and is discarded.
  parts_.progress.result.compare_exchange_strong(none, ending);
}

void SessionRun::Fail(platform::Failure failure) {
  // The text is taken before the failure is moved into the slot; it goes to the debugger output,
  // with a newline, only when KeepFirst reports that it kept this failure.
  const std::string text = failure.Text();
  if (parts_.failure.KeepFirst(std::move(failure))) platform::DebugOutput(platform::Utf8ToWide(text + "\n"));
}

void SessionRun::EndRefusingPatchInfo(platform::Failure failure) {
  // The failure and kFailed are recorded before the error report. Finish then sets the finished
  // flag and the stop request, and only after that does CloseTransfers stop the download worker.
  Fail(std::move(failure));
  Decide(SessionResult::kFailed);
  Error(kErrorBadPatchInfo);
  Finish();
  CloseTransfers();
}

void SessionRun::FailTransfer(platform::Failure otherwise) {
  // When the transfer client has a failure of its own, that failure names the cause (status, file
  // or system error); the given one is used only when the client has none.
  Fail(parts_.http.LastFailure().value_or(std::move(otherwise)));
}

std::string SessionRun::Shown(const platform::Path& path) const {
  // Example: with start directory game, game/data/a.pak is shown as data/a.pak. An empty result
  // (no lexical relation) or one that begins with ".." keeps the full path.
  const platform::Path relative = path.lexically_relative(parts_.context.transfer.startDirectory);
  const bool below = !relative.empty() && *relative.begin() != "..";
  return platform::PathToUtf8(below ? relative : path);
}

void SessionRun::DecideAtExit() {
  // Decide changes nothing if an ending was already chosen; otherwise a pending stage error makes
  // the ending kFailed and a plain stop makes it kStopped.
  Decide(errorPending_ ? SessionResult::kFailed : SessionResult::kStopped);
  const SessionResult ending = parts_.progress.result;
  const bool reachedAnEnd = ending == SessionResult::kCurrent || ending == SessionResult::kUpdated ||
                            ending == SessionResult::kNewPatcher || ending == SessionResult::kTooOld;
  // Stopped while the worker tried a failing file again: that file's failure is the cause.
  if (!reachedAnEnd) {
    // Fail keeps only the first failure, so this transfer failure is recorded only when nothing
    // failed earlier.
    if (auto transfer = parts_.http.LastFailure()) Fail(*transfer);
  }
}

void SessionRun::SetState(int state, int subState) {
  // The stage that moves on has succeeded: an error it showed no longer holds.
  if (errorPending_.exchange(false)) Notice(u"");
  // With the default sequentially consistent stores, a reader that loads state first and sees the
  // new value also sees the new subState.
  parts_.progress.subState = subState;
  parts_.progress.state = state;
}

void SessionRun::Finish() {
  parts_.finished.Set(1);
  // The flag ends the step loop and wakes any pause; the stop request reaches a transfer that is
  // running on the client.
  parts_.http.SetStopRequest(1);
}

void SessionRun::CloseTransfers() {
  // The worker is stopped first, then the flags the owner reads are cleared, so downloading reads
  // false only once the worker has stopped.
  parts_.http.StopDownloadThread();
  connected_ = false;
  parts_.progress.running = 0;
  parts_.progress.downloading = false;
}

void SessionRun::UseServer(std::u16string_view host, std::u16string_view patchDirectory) {
  host_ = host;
  patchDirectory_ = patchDirectory;
  parts_.http.SetHost(host);
  parts_.http.SetServer(host);
  // The patch directory is replaced as well, even by an empty one, so a server switch never keeps
  // the old directory.
  parts_.http.SetPatchDirectory(patchDirectory);
}

std::u16string SessionRun::ServerUrl(std::u16string_view name) const {
  std::u16string url = u"http://" + host_ + u"/";
  // An empty directory adds no segment, so the URL never holds a double slash.
  if (!patchDirectory_.empty()) url += patchDirectory_ + u"/";
  return url.append(name);
}

platform::Path SessionRun::LocalPath(std::u16string_view relative) const {
  return platform::GamePath(parts_.context.transfer.startDirectory, relative);
}

bool SessionRun::FetchSmallFile(std::u16string_view name, const platform::Path& local, const SmallFileRules& rules) {
  // The tenth failed attempt ends the loop even when the retry counter would allow another pause.
  constexpr std::uint32_t kMaxAttempts = 10;
  const std::u16string localText = platform::PathToWide(local);
  net::RetryCounter retries(config_.timing.transfer.Retry());
  // The finished flag is tested before each attempt and again after each failure, so a stop ends
  // the loop without a further request or pause.
  while (!IsFinished()) {
    std::u16string url = ServerUrl(name);
    if (parts_.http.DownloadFile(url, localText, rules.maxBytes)) {
      // A success after at least one failed attempt clears the retry notice that the loop showed.
      if (retries.Attempts() > 0) Notice(u"");
      return true;
    }
    if (IsFinished()) break;
    const net::FailureKind kind = parts_.http.LastFailureKind();
    // An empty pause means the counter gives up on this kind of failure.
    const std::optional<std::uint32_t> pause = retries.AfterFailure(kind);
    // A refusal ends the loop at once when the rules make it final or an answer; otherwise it is
    // retried while the counter allows.
    const bool finalRefusal = kind == net::FailureKind::kRefused && (rules.refusalIsFinal || rules.refusalIsAnswer);
    if (!pause || finalRefusal || retries.Attempts() >= kMaxAttempts) break;
    Notice(RetryNotice(retries.Attempts(), parts_.http.LastFailureStatus()));
    PauseUnlessFinished(*pause);
  }
  // A refusal that the rules count as an answer, and any failure after the session finished,
  // return false without keeping a failure.
  const bool answered = rules.refusalIsAnswer && parts_.http.LastFailureKind() == net::FailureKind::kRefused;
  if (!IsFinished() && !answered) FailTransfer({"cannot download", platform::WideToUtf8(ServerUrl(name)), "", {}});
  return false;
}

bool SessionRun::EndIfFetchGivenUp(std::u16string_view name) {
  const net::FailureKind kind = parts_.http.LastFailureKind();
  // A stop or a passing failure leaves the session running for the caller to retry. Any other kind
  // ends it: a local failure names the file and the system error, and the rest name the server's
  // refusal.
  if (IsFinished() || kind == net::FailureKind::kTransient) return false;
  const std::optional<platform::Failure> failure = parts_.http.LastFailure();
  FailTransfer({"cannot download", platform::WideToUtf8(ServerUrl(name)), "", {}});
  Decide(SessionResult::kFailed);
  if (kind == net::FailureKind::kLocal) {
    const std::error_code error = failure ? failure->error : std::error_code();
    // The client's failure names the local file it could not write; without one, the local path of
    // the name is shown.
    const platform::Path file = failure ? platform::PathFromWide(platform::Utf8ToWide(failure->file)) : LocalPath(name);
    Error(LocalFailureError(error));
    FileProgress(LocalDetail(platform::Utf8ToWide(Shown(file)), error), 0, 0, false);
  } else {
    Error(kErrorFileRefused);
    FileProgress(RefusedDetail(name, parts_.http.LastFailureStatus()), 0, 0, false);
  }
  // Finish comes before CloseTransfers, as in EndRefusingPatchInfo; true tells the caller the
  // session has ended.
  Finish();
  CloseTransfers();
  return true;
}

}  // namespace engine
