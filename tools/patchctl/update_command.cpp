// patchctl update: one patch session in a game directory, as the launcher runs it after the
// player picked a server, with terminal progress instead of the progress window. Unlike the
// window it does not wait for the session's repetitions: the first error, or downloads that fetch
// nothing for --stall-timeout seconds, end the run (resume records kept), so scripts get an answer
// and an exit code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "branding.h"
#include "commands.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "net/http_client.h"
#include "output.h"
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
  std::string publisherKey;  // base64; empty: the key the program was built with, if any
  // Seconds without a new byte of the patch files after which the run gives up; 0 waits as the
  // launcher does, for as long as the worker keeps trying.
  unsigned stallTimeoutSeconds = 300;
};

// Two bars and a status line redrawn in place on a terminal; one line per report otherwise.
class Console {
 public:
  explicit Console(bool terminal) : terminal_(terminal) {}

  void Bar(bool total, std::optional<std::u16string_view> text, int current, int max, bool setBar) {
    std::lock_guard lock(lock_);
    Line& line = total ? total_ : file_;
    if (text) line.text = Utf8(*text);
    if (setBar) line.fraction = max > 0 ? static_cast<double>(current) / max : 0.0;
    if (!terminal_) return Plain((total ? "total: " : "file: ") + line.text + Counts(current, max, setBar));
    Redraw(false);
  }
  void Status(std::u16string_view text) {
    std::lock_guard lock(lock_);
    status_ = Utf8(text);
    if (!terminal_) return text.empty() ? void() : Plain(status_);
    Redraw(false);
  }
  // A line that stays above the bars (stage, result).
  void Note(std::string_view text) {
    std::lock_guard lock(lock_);
    if (!terminal_) return Plain(text);
    Clear();
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    Redraw(true);
  }
  void Error(std::string_view text) {
    std::lock_guard lock(lock_);
    if (terminal_) Clear();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    if (terminal_) Redraw(true);
  }
  void Done() {
    std::lock_guard lock(lock_);
    if (terminal_ && drawn_) std::fputs("\n\n\n", stdout);
    drawn_ = false;
    std::fflush(stdout);
  }

 private:
  struct Line {
    std::string text;
    double fraction = 0;
  };

  static std::string Counts(int current, int max, bool setBar) {
    return setBar ? " [" + std::to_string(current) + "/" + std::to_string(max) + "]" : "";
  }
  static void Plain(std::string_view text) {
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  }
  static std::string Render(const Line& line) {
    constexpr int kWidth = 30;
    const double fraction = line.fraction < 0 ? 0 : line.fraction > 1 ? 1 : line.fraction;
    const int filled = static_cast<int>(fraction * kWidth);
    return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
           std::to_string(static_cast<int>(fraction * 100)) + "%  " + line.text;
  }
  // Moves back over the three lines of the last drawing and blanks them.
  void Clear() {
    if (drawn_) std::fputs("\r\x1b[2A\x1b[J", stdout);
    drawn_ = false;
  }
  // At most ten drawings a second, unless forced.
  void Redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    Clear();
    std::fprintf(stdout, "%s\n%s\n\x1b[2K%s", Render(file_).c_str(), Render(total_).c_str(),
                 status_.c_str());
    std::fflush(stdout);
    drawn_ = true;
    lastDraw_ = now;
  }

  std::mutex lock_;
  bool terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  Line file_, total_;
  std::string status_;
};

// Receives the session's reports on its threads; stops the session at its first error.
class CommandListener : public engine::IPatchListener, public engine::IPatchDisplay {
 public:
  explicit CommandListener(Console& console) : console_(console) {}
  void Attach(engine::PatchSession* session) { session_ = session; }

  void OnStage(std::u16string_view text) override { console_.Note(Utf8(text)); }
  void OnStatus(std::u16string_view text) override { console_.Status(text); }
  void OnFileProgress(std::optional<std::u16string_view> text, int current, int total,
                      bool setBar) override {
    // The too-old text is the run's answer, not progress: it goes where errors go.
    if (text && text->starts_with(kTooOldPrefix)) {
      console_.Error(Utf8(*text));
      return;
    }
    console_.Bar(false, text, current, total, setBar);
  }
  void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total,
                       bool setBar) override {
    console_.Bar(true, text, current, total, setBar);
  }
  void OnFinished(std::u16string_view text) override { console_.Note(Utf8(text)); }
  void OnPatcherDownloaded() override {
    console_.Note("new patcher downloaded as " + Utf8(net::kNewPatcherFileName));
    Stop();  // the session would wait in its self-update state for the window to close
  }
  void OnError(unsigned id) override {
    console_.Error(Utf8(kErrorPrefix) + Utf8(engine::ErrorText(id)));
    Stop();
  }
  // A retry (what, why, which attempt) on the status line; empty when the work goes on.
  void OnNotice(std::u16string_view text) override { console_.Status(text); }
  void ShowUnpackText(std::u16string_view text) override { console_.Status(text); }
  void ShowMessage(std::u16string_view text) override { console_.Error(Utf8(text)); }

 private:
  void Stop() {
    if (session_) session_->SetFinished(1);
  }

  Console& console_;
  engine::PatchSession* session_ = nullptr;
};

std::optional<signing::PublicKey> PublisherKey(const UpdateOptions& options) {
  const std::string text = options.publisherKey.empty() ? std::string(branding::kPublisherKey) : options.publisherKey;
  if (text.empty()) return std::nullopt;
  const auto key = signing::ParsePublicKey(text);
  if (!key) throw CommandError("not a publisher key (base64 of 32 bytes, as patchctl keygen prints it)", 2);
  return key;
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
  session.SetPublisherKey(PublisherKey(options));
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
  std::atomic<bool> ended{false};
  std::thread thread([&] {
    session.SessionThread();
    ended = true;
  });
  auto watch = platform::InterruptWatch::Start([&session] { session.SetFinished(1); });
  StallWatch stall(std::chrono::seconds(options.stallTimeoutSeconds));
  RunEnd end;
  while (!ended) {
    if (session.Result() != engine::SessionResult::kNone) session.SetFinished(1);
    if (!end.stalled && stall.Stalled(session.DownloadedPlanBytes(), StallWatch::Clock::now())) {
      end.stalled = true;
      session.SetFinished(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  thread.join();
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

void Update(const UpdateOptions& options) {
  const platform::Path dir = std::filesystem::absolute(options.dir);
  // The session keeps every file of the game in the directory it runs in.
  if (!platform::IsDirectory(dir) || !platform::SetCurrentDirectory(dir)) {
    throw CommandError(options.dir + ": not a directory", kExitFailed);
  }
  Console console(StdoutIsTerminal());
  engine::SessionContext context;
  context.transfer.startDirectory = dir;
  int code = kExitFailed;
  {
    CommandListener listener(console);
    engine::PatchSession session(context);
    Configure(session, listener, options);
    const RunEnd end = RunSession(session, options);
    code = ExitCodeOf(session.Result(), end);
    if (session.SelfUpdateFailed()) console.Error("patcher download failed");
    if (end.stalled && !end.interrupted) {
      console.Error("no download progress for " + std::to_string(options.stallTimeoutSeconds) +
                    " s; stopped (the next run resumes the downloads)");
    }
    // After the session's own text: what failed, on which file, and why (also after an update
    // whose new version could not be recorded: the next run then updates again).
    const auto failure = session.FirstFailure();
    if (failure && code != kExitInterrupted) console.Error(failure->Text());
  }
  console.Done();
  if (code == kExitInterrupted) console.Error("interrupted; the next run resumes the downloads");
  if (code != kExitOk) throw CommandError("update ended with exit code " + std::to_string(code), code);
}

}  // namespace

void AddUpdateCommand(CLI::App& app, const GlobalOptions&) {
  auto options = std::make_shared<UpdateOptions>();
  auto* update = app.add_subcommand("update", kUpdateSummary);
  update->footer(kUpdateExitCodes);
  update->add_option("HOST", options->host, "Patch server host, with :PORT when not 80")->required();
  update->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  update->add_option("--standby", options->standby, "The server's standby patch server host");
  update->add_flag("--use-standby", options->useStandby, "Use the standby patch server at once");
  update->add_option("--publisher-key", options->publisherKey,
                     "Install only what the publisher signed (release.sig) with this key (base64)");
  update
      ->add_option("--stall-timeout", options->stallTimeoutSeconds,
                   "Give up (exit 13) when the downloads fetch nothing new for this many seconds; 0 waits "
                   "without limit")
      ->capture_default_str();
  update->callback([options] { Update(*options); });
}

}  // namespace patchctl
