// patchctl update: one patch session in a game directory, as the launcher runs it after the
// player picked a server, with terminal progress instead of the progress window. Unlike the
// window it does not wait for the session's repetitions: the first error, or downloads that fetch
// nothing for --stall-timeout seconds, end the run (resume records kept), so scripts get an answer
// and an exit code.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include <string>

#include "branding.h"
#include "commands.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "net/http_client.h"
#include "output.h"
#include "update_output.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace patchctl {
namespace {

constexpr const char* kUpdateSummary = "Update the game in DIR from the patch server HOST[:PORT]";
constexpr const char* kUpdateExitCodes = R"(Exit codes:
  0    the game is current, or was updated
  10   the installed version is too old for any patch (a full install is needed)
  11   a new patcher was downloaded as vovUdede.exe.p
  12   no connection to the patch server
  13   any other failure (the error is printed on standard error), among them downloads
       that made no progress for --stall-timeout seconds, an update of the same game folder
       already running (this run then changes nothing) and, with --publisher-key, a release
       that is not signed by that key, older than one accepted before, or a file that differs
       from what was signed (nothing of it is installed)
  130  interrupted (Ctrl-C); downloads resume from where they stopped on the next run
)";

constexpr std::u16string_view kTooOldPrefix = u"您的游戏版本过低";
constexpr std::u16string_view kErrorPrefix = u"错误：";

enum ExitCode : int {
  kExitOk = 0,
  kExitTooOld = 10,
  kExitNewPatcher = 11,
  kExitNoConnection = 12,
  kExitFailed = 13,
  kExitInterrupted = 130,
};

struct UpdateOptions {
  std::string dir = ".";
  std::string host;
  std::string standby;
  bool useStandby = false;
  bool noDelta = false;  // every file whole, as a launcher that knows no deltas fetches them
  std::optional<std::string> publisherKey;  // base64; none: the key the program was built with, if any
  std::optional<std::string> channel;       // none: the channel the program was built with
  // Seconds without a new byte of the patch files after which the run gives up; 0 waits as the
  // launcher does, for as long as the worker keeps trying.
  unsigned stallTimeoutSeconds = 300;
};

// Turns the session's download figures into the run's events: the plan, each file's start and
// end (also of files fetched between two reports), and the progress.
class DownloadEvents {
 public:
  explicit DownloadEvents(UpdateOutput& output) : output_(output) {}

  void Plan(std::span<const engine::PlannedDownload> files) {
    files_.clear();
    std::uint64_t bytes = 0;
    for (const auto& file : files) {
      files_.push_back({Utf8(file.name), file.size});
      bytes += file.size;
    }
    totalBytes_ = bytes;
    started_ = 0;
    finished_ = 0;
    firstReport_.reset();
    output_.Emit(PlanEvent(files_.size(), totalBytes_));
  }
  void Progress(const engine::DownloadProgress& progress) {
    if (files_.empty()) return;
    const std::size_t current = std::min(progress.file, files_.size() - 1);
    const std::size_t done = progress.complete ? files_.size() : current;
    while (finished_ < done) {
      StartUpTo(finished_);
      const PlannedFile& file = files_[finished_];
      ++finished_;
      output_.Emit(FileDoneEvent(finished_, files_.size(), file.name, file.size));
    }
    if (!progress.complete) StartUpTo(current);
    output_.Emit(ProgressEvent(Figures(progress, current)));
  }

 private:
  struct PlannedFile {
    std::string name;
    std::uint64_t size = 0;
  };
  using Clock = std::chrono::steady_clock;

  void StartUpTo(std::size_t index) {
    for (; started_ <= index; ++started_) {
      output_.Emit(FileStartEvent(started_ + 1, files_.size(), files_[started_].name, files_[started_].size));
    }
  }
  // The speed counts the bytes of this run only, not those resumed from an earlier one.
  ProgressFigures Figures(const engine::DownloadProgress& progress, std::size_t current) {
    const auto now = Clock::now();
    if (!firstReport_) firstReport_ = {now, progress.planBytesFetched};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - firstReport_->first).count();
    const std::uint64_t fetched = progress.planBytesFetched - std::min(progress.planBytesFetched, firstReport_->second);
    return {current + 1,
            files_.size(),
            progress.fileBytes,
            files_[current].size,
            progress.planBytesFetched,
            totalBytes_,
            ms > 0 ? fetched * 1000 / static_cast<std::uint64_t>(ms) : 0,
            progress.complete};
  }

  UpdateOutput& output_;
  std::vector<PlannedFile> files_;
  std::uint64_t totalBytes_ = 0;
  std::size_t started_ = 0;   // files whose start was reported
  std::size_t finished_ = 0;  // files whose end was reported
  std::optional<std::pair<Clock::time_point, std::uint64_t>> firstReport_;
};

// Receives the session's reports on its threads; stops the session at its first error.
class CommandListener : public engine::IPatchListener, public engine::IPatchDisplay {
 public:
  explicit CommandListener(UpdateOutput& output) : output_(output), downloads_(output) {}
  void Attach(engine::PatchSession* session) { session_ = session; }

  void OnStage(std::u16string_view text) override {
    downloading_ = false;
    output_.Emit(StageEvent(Utf8(text)));
  }
  void OnStatus(std::u16string_view text) override { output_.Status(text, false); }
  void OnFileProgress(std::optional<std::u16string_view> text, int current, int total,
                      bool setBar) override {
    // The too-old text is the run's answer, not progress: it goes where errors go.
    if (text && text->starts_with(kTooOldPrefix)) {
      Error(Utf8(*text));
      return;
    }
    output_.Bar(false, text, current, total, setBar, downloading_);
  }
  void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total,
                       bool setBar) override {
    output_.Bar(true, text, current, total, setBar, downloading_);
  }
  void OnDownloadPlan(std::span<const engine::PlannedDownload> files) override {
    downloading_ = true;
    downloads_.Plan(files);
  }
  void OnDownloadProgress(const engine::DownloadProgress& progress) override {
    downloads_.Progress(progress);
    if (progress.complete) downloading_ = false;
  }
  void OnFinished(std::u16string_view text) override {
    downloading_ = false;
    output_.Emit(FinishedEvent(Utf8(text)));
  }
  void OnPatcherDownloaded() override {
    output_.Emit(StageEvent("new patcher downloaded as " + Utf8(net::kNewPatcherFileName)));
    Stop();  // the session would wait in its self-update state for the window to close
  }
  void OnError(unsigned id) override {
    Error(Utf8(kErrorPrefix) + Utf8(engine::ErrorText(id)));
    Stop();
  }
  // A retry (what, why, which attempt) on the status line; empty when the work goes on.
  void OnNotice(std::u16string_view text) override { output_.Status(text, false); }
  void ShowUnpackText(std::u16string_view text) override { output_.Status(text, true); }
  void ShowMessage(std::u16string_view text) override { Error(Utf8(text)); }

  // The last error the session told, the reason of a run that failed.
  std::string LastError() {
    std::lock_guard lock(lock_);
    return lastError_;
  }

 private:
  void Error(const std::string& text) {
    output_.Emit(ErrorEvent(text));
    std::lock_guard lock(lock_);
    lastError_ = text;
  }
  void Stop() {
    if (session_) session_->SetFinished(1);
  }

  UpdateOutput& output_;
  DownloadEvents downloads_;
  // Between the plan and the last file: the bar texts repeat what the progress events say.
  std::atomic<bool> downloading_{false};
  engine::PatchSession* session_ = nullptr;
  std::mutex lock_;
  std::string lastError_;
};

void Configure(engine::PatchSession& session, CommandListener& listener, const UpdateOptions& options) {
  listener.Attach(&session);
  session.SetListener(&listener);
  session.SetDisplay(&listener);
  session.SetPatchServer(Wide(options.host));
  session.SetPort(80);
  session.SetPatchDirectory(u"");
  session.SetStandbyPatchServer(Wide(options.standby));
  session.SetUseStandby(options.useStandby ? 1 : 0);
  session.SetPublisherKey(PublisherKeyOption(options.publisherKey));
  session.SetReleaseChannel(options.channel.value_or(branding::kReleaseChannel));
  session.SetUseDeltas(!options.noDelta);
}

// Tells when the downloads of the plan have gone a given time without fetching a byte beyond
// the most they had fetched: a file that keeps failing is tried again without end otherwise.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit StallWatch(std::chrono::seconds limit) : limit_(limit) {}

  // fetched: the plan's bytes so far, nullopt outside the downloads (which resets the watch).
  bool Stalled(std::optional<std::uint64_t> fetched, Clock::time_point now) {
    if (!fetched) {
      watching_ = false;
      return false;
    }
    if (!watching_ || *fetched > most_) {
      watching_ = true;
      most_ = *fetched;
      since_ = now;
    }
    return limit_.count() > 0 && now - since_ >= limit_;
  }

 private:
  std::chrono::seconds limit_;
  bool watching_ = false;
  std::uint64_t most_ = 0;
  Clock::time_point since_{};
};

struct RunEnd {
  bool interrupted = false;
  bool stalled = false;
};

// Runs the session on its own thread and waits for it, stopping it when the user interrupts,
// when it has decided its result but idles on (a failed self-update), or when the downloads
// have stalled.
RunEnd RunSession(engine::PatchSession& session, const UpdateOptions& options) {
  constexpr std::uint32_t kLookIntervalMs = 50;
  session.Start();
  auto watch = platform::InterruptWatch::Start([&session] { session.Stop(); });
  StallWatch stall(std::chrono::seconds(options.stallTimeoutSeconds));
  RunEnd end;
  // The wait ends with the session; the looks in between are for the rare ends it must bring
  // about itself (a decided result the session idles after, a stall).
  while (!session.WaitForEnd(kLookIntervalMs)) {
    if (session.Result() != engine::SessionResult::kNone) session.Stop();
    if (!end.stalled && stall.Stalled(session.DownloadedPlanBytes(), StallWatch::Clock::now())) {
      end.stalled = true;
      session.Stop();
    }
  }
  session.Join();
  end.interrupted = watch && watch->Interrupted();
  return end;
}

int ExitCodeOf(engine::SessionResult result, const RunEnd& end) {
  using engine::SessionResult;
  if (result == SessionResult::kNewPatcher) return kExitNewPatcher;
  const bool succeeded = result == SessionResult::kCurrent || result == SessionResult::kUpdated;
  // A transfer cut short by the interrupt may report an error of its own; the user's stop wins.
  // The apply stage is never cut short: an interrupt that came during it changed nothing.
  if (end.interrupted && !succeeded) return kExitInterrupted;
  if (end.stalled) return kExitFailed;
  switch (result) {
    case SessionResult::kCurrent:
    case SessionResult::kUpdated: return kExitOk;
    case SessionResult::kTooOld: return kExitTooOld;
    case SessionResult::kNoConnection: return kExitNoConnection;
    default: return kExitFailed;
  }
}

std::string_view ResultName(engine::SessionResult result) {
  using engine::SessionResult;
  switch (result) {
    case SessionResult::kNone: return "none";
    case SessionResult::kCurrent: return "current";
    case SessionResult::kUpdated: return "updated";
    case SessionResult::kTooOld: return "tooOld";
    case SessionResult::kNewPatcher: return "newPatcher";
    case SessionResult::kNoConnection: return "noConnection";
    case SessionResult::kFailed: return "failed";
    case SessionResult::kStopped: return "stopped";
  }
  return "none";
}

UpdateOutput::Form OutputForm(bool json) {
  if (json) return UpdateOutput::Form::kJson;
  return StdoutIsTerminal() ? UpdateOutput::Form::kTerminal : UpdateOutput::Form::kPlain;
}

void Update(const UpdateOptions& options, bool json) {
  const platform::Path dir = std::filesystem::absolute(platform::PathFromWide(Wide(options.dir)));
  // The session keeps every file of the game in the directory it runs in.
  if (!platform::IsDirectory(dir) || !platform::ChangeCurrentDirectory(dir)) {
    throw CommandError(options.dir + ": not a directory", kExitFailed);
  }
  const auto output = UpdateOutput::Make(OutputForm(json));
  engine::SessionContext context;
  context.transfer.startDirectory = dir;
  int code = kExitFailed;
  std::string reason;  // the last error told, for the result
  auto error = [&](const std::string& text) {
    output->Emit(ErrorEvent(text));
    reason = text;
  };
  engine::SessionResult result = engine::SessionResult::kNone;
  {
    CommandListener listener(*output);
    engine::PatchSession session(context);
    Configure(session, listener, options);
    const RunEnd end = RunSession(session, options);
    result = session.Result();
    code = ExitCodeOf(result, end);
    if (session.SelfUpdateFailed()) error("patcher download failed");
    if (end.stalled && !end.interrupted) {
      error("no download progress for " + std::to_string(options.stallTimeoutSeconds) +
            " s; stopped (the next run resumes the downloads)");
    }
    // After the session's own text: what failed, on which file, and why (also after an update
    // whose new version could not be recorded: the next run then updates again).
    const auto failure = session.FirstFailure();
    if (failure && code != kExitInterrupted) error(failure->Text());
    if (reason.empty()) reason = listener.LastError();
  }
  output->Done();
  if (code == kExitInterrupted) error("interrupted; the next run resumes the downloads");
  output->Emit(ResultEvent(code, ResultName(result), code == kExitOk ? std::string() : reason));
  output->Done();
  if (code != kExitOk) throw CommandError("update ended with exit code " + std::to_string(code), code);
}

}  // namespace

// A key given on the command line must be one (an empty one too: it would check nothing); the
// built-in key is taken as built, a malformed one refusing every release.
signing::PublisherKey PublisherKeyOption(const std::optional<std::string>& base64) {
  if (!base64) return signing::PublisherKey::FromText(branding::kPublisherKey);
  const auto key = signing::ParsePublicKey(*base64);
  if (!key) throw CommandError("not a publisher key (base64 of 32 bytes, as patchctl keygen prints it)", 2);
  return signing::PublisherKey(*key);
}

void AddUpdateCommand(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<UpdateOptions>();
  auto* update = app.add_subcommand("update", kUpdateSummary);
  update->footer(kUpdateExitCodes);
  update->add_option("HOST", options->host, "Patch server host, with :PORT when not 80")->required();
  update->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  update->add_option("--standby", options->standby, "The server's standby patch server host");
  update->add_flag("--use-standby", options->useStandby, "Use the standby patch server at once");
  update->add_flag("--no-delta", options->noDelta,
                   "Fetch every file whole, never the deltas the server offers (patchdelta.idx)");
  update->add_option("--publisher-key", options->publisherKey,
                     "Install only what the publisher signed (release.sig) with this key (base64)");
  update->add_option("--channel", options->channel,
                     std::string("Install only releases signed for this channel (default: ") +
                         branding::kReleaseChannel + ")")
      ->check(ChannelName());
  update
      ->add_option("--stall-timeout", options->stallTimeoutSeconds,
                   "Give up (exit 13) when the downloads fetch nothing new for this many seconds; 0 waits "
                   "without limit")
      ->capture_default_str();
  update->callback([options, &global] { Update(*options, global.json); });
}

}  // namespace patchctl
