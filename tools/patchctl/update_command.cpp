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
#include <string>
#include <utility>
#include <vector>

#include "branding.h"
#include "commands.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "net/http_client.h"
#include "net/rate_limit.h"
#include "output.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"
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
       already running (this run then changes nothing) and, with --publisher-key or
       --root-keys, a tree whose root of trust does not hold, a release not signed by a release
       key that root names (or by the publisher key), signed more than --clock-skew after this
       computer's clock, older than one accepted before, expired (after the standby server was
       tried), or a file that differs from what was signed (nothing of it is installed)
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
  TrustOptions trust;
  std::optional<std::string> channel;       // none: the channel the program was built with
  // Seconds without a new byte of the patch files after which the run gives up; 0 waits as the
  // launcher does, for as long as the worker keeps trying.
  unsigned stallTimeoutSeconds = 300;
  std::size_t parallelFiles = net::DownloadLimits::kDefaultParallelFiles;
  std::string limitRate;              // curl's form ("500K"); empty: no cap
  std::vector<std::string> mirrors;  // further hosts with the same files
};

// Turns the session's download figures into the run's events: the plan, each file's start and
// end (several files arrive at once, their ends are told in the plan's order; also those that
// began and ended between two reports), and the progress, which follows the first file that has
// not arrived.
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
    done_ = 0;
    firstReport_.reset();
    output_.Emit(PlanEvent(files_.size(), totalBytes_));
  }
  void Progress(const engine::DownloadProgress& progress) {
    if (files_.empty()) return;
    const auto arrived = [&](std::size_t i) {
      return progress.complete || (i < progress.files.size() && progress.files[i].arrived);
    };
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (arrived(i) || (i < progress.files.size() && progress.files[i].begun)) Start(i);
    }
    // Files are told done in the plan's order, as the apply stage takes them: "file N done"
    // still means the first N have arrived.
    while (done_ < files_.size() && arrived(done_)) Done(done_++);
    const std::size_t current = std::min(progress.file, files_.size() - 1);
    output_.Emit(ProgressEvent(Figures(progress, current)));
  }

 private:
  struct PlannedFile {
    std::string name;
    std::uint64_t size = 0;
    bool started = false;  // reported
  };
  using Clock = std::chrono::steady_clock;

  void Start(std::size_t index) {
    PlannedFile& file = files_[index];
    if (std::exchange(file.started, true)) return;
    output_.Emit(FileStartEvent(index + 1, files_.size(), file.name, file.size));
  }
  void Done(std::size_t index) {
    const PlannedFile& file = files_[index];
    output_.Emit(FileDoneEvent(index + 1, files_.size(), file.name, file.size));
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
  std::size_t done_ = 0;  // files told done, the first of the plan onwards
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

std::string ReleaseChannel(const UpdateOptions& options) {
  return options.channel.value_or(branding::kReleaseChannel);
}

net::DownloadLimits DownloadLimitsOf(const UpdateOptions& options) {
  net::DownloadLimits limits;
  limits.parallelFiles = options.parallelFiles;
  if (!options.limitRate.empty()) {
    const auto rate = net::ParseRate(options.limitRate);
    if (!rate) throw CommandError("not a rate: " + options.limitRate + " (bytes a second, or with K, M or G: 500K, 2M)", 2);
    limits.bytesPerSecond = *rate;
  }
  return limits;
}

// Every try of every fetch is cut once the server has sent nothing for the stall time asked
// for (or the client's own, when that is shorter): a server that trickles is asked again, or
// another host is, well before the run gives up.
engine::SessionTiming TimingOf(const UpdateOptions& options) {
  engine::SessionTiming timing;
  const std::uint64_t askedMs = std::uint64_t{options.stallTimeoutSeconds} * 1000;
  if (askedMs > 0 && askedMs < timing.transfer.stallTimeoutMs) {
    timing.transfer.stallTimeoutMs = static_cast<std::uint32_t>(askedMs);
  }
  return timing;
}

void Configure(engine::PatchSession& session, CommandListener& listener, const UpdateOptions& options) {
  listener.Attach(&session);
  session.SetListener(&listener);
  session.SetDisplay(&listener);
  session.SetPatchServer(Wide(options.host));
  session.SetPort(80);
  session.SetPatchDirectory(u"");
  session.SetStandbyPatchServer(Wide(options.standby));
  session.SetUseStandby(options.useStandby ? 1 : 0);
  session.SetTrustAnchor(TrustAnchorOf(options.trust));
  session.SetClockSkew(options.trust.clockSkew);
  session.SetReleaseChannel(ReleaseChannel(options));
  session.SetUseDeltas(!options.noDelta);
  session.SetTiming(TimingOf(options));
  session.SetDownloadLimits(DownloadLimitsOf(options));
  std::vector<std::u16string> mirrors;
  for (const std::string& mirror : options.mirrors) mirrors.push_back(Wide(mirror));
  session.SetPatchMirrors(std::move(mirrors));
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

// Keys given on the command line must be keys (an empty one too: it would check nothing); the
// built-in ones are taken as built, malformed ones refusing every release.
signing::TrustAnchor TrustAnchorOf(const TrustOptions& options) {
  if (options.rootThreshold && !options.rootKeys) throw CommandError("--root-threshold needs --root-keys", 2);
  if (options.rootKeys) {
    auto root = signing::ParseRootKeys(*options.rootKeys, options.rootThreshold.value_or("1"));
    if (!root) {
      throw CommandError("not root keys and a threshold (KEY,KEY,... as patchctl root init prints them, each once, "
                         "and 1 to their number)", 2);
    }
    return signing::TrustAnchor::Root(std::move(*root));
  }
  if (!options.publisherKey) {
    return signing::TrustAnchor::FromTexts(branding::kPublisherKey, branding::kRootKeys, branding::kRootThreshold);
  }
  const auto key = signing::ParsePublicKey(*options.publisherKey);
  if (!key) throw CommandError("not a publisher key (base64 of 32 bytes, as patchctl keygen prints it)", 2);
  return signing::TrustAnchor::ReleaseKey(*key);
}

void AddTrustOptions(CLI::App& command, TrustOptions& options) {
  auto* publisherKey = command.add_option(
      "--publisher-key", options.publisherKey,
      "Take only what the publisher signed (release.sig) with this key (base64), as launchers built "
      "before the root of trust do");
  command
      .add_option("--root-keys", options.rootKeys,
                  "Take only what a release key of the root of trust signed, the root found with these root "
                  "keys (KEY,KEY,... as patchctl root init prints them)")
      ->excludes(publisherKey);
  command.add_option("--root-threshold", options.rootThreshold,
                     "How many of --root-keys must sign a root of trust (default 1)");
  command
      .add_option("--clock-skew", options.clockSkew,
                  "Seconds this computer's clock may be off: a release signed further in the future is refused, "
                  "one expired less long ago is still taken")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

void AddUpdateCommand(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<UpdateOptions>();
  auto* update = app.add_subcommand("update", kUpdateSummary);
  update->footer(kUpdateExitCodes);
  update->add_option("HOST", options->host, "Patch server host, with :PORT when not 80")->required();
  update->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  update->add_option("--standby", options->standby, "The server's standby patch server host");
  update->add_option("--mirror", options->mirrors,
                     "Another host with the same patch files (repeatable): a patch file that fails at one host "
                     "is fetched on from the next");
  update->add_option("--parallel", options->parallelFiles, "Patch files fetched at once")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  update->add_option("--limit-rate", options->limitRate,
                     "Cap on the download's bytes a second, all files together (curl's form: 500K, 2M)");
  update->add_flag("--use-standby", options->useStandby, "Use the standby patch server at once");
  update->add_flag("--no-delta", options->noDelta,
                   "Fetch every file whole, never the deltas the server offers (patchdelta.idx)");
  AddTrustOptions(*update, options->trust);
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
