// patchctl verify, repair and install: a game folder checked, mended or installed from the
// content store of its patch server (engine/store_session.h does the work; this file parses and
// prints). What was found goes to standard output (text, or one JSON object with --json);
// progress goes to standard error, redrawn in place on a terminal and at most once a second
// otherwise.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "branding.h"
#include "commands.h"
#include "engine/store_session.h"
#include "output.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "store/store_layout.h"

namespace patchctl {
namespace {

// This is the footer shown in each store command's help. Its numbers must match the ExitCode enum
// and ExitCodeOf below.
constexpr const char* kExitCodes = R"(Exit codes:
  0    verify: nothing missing or damaged; repair, install: the game is whole (with --dry-run:
       the plan is printed)
  12   no connection to the patch server
  13   any other failure (the error is printed on standard error), among them a repair or
       update of the same game folder already running
  20   verify: something is missing or damaged (extra files alone are not)
  21   the folder holds no installed version (curpatchinfo.dat): install first
  22   the server has no content store, or no install record of the installed version (an
       old version: update first)
  23   with --publisher-key: the server's release is not signed by that key, or its
       release.sig does not cover the install record
  24   a file did not hold what was written into it, twice in a row: possibly a hardware fault
  130  interrupted (Ctrl-C); a repair or install goes on from there on the next run
)";

enum ExitCode : int {
  kExitOk = 0,
  kExitNoConnection = 12,
  kExitFailed = 13,
  kExitDamaged = 20,
  kExitNotInstalled = 21,
  kExitNoRecord = 22,
  kExitRefused = 23,
  kExitHardwareFault = 24,
  kExitInterrupted = 130,
};

// channel stays empty unless --channel is given; RequestOf then falls back to
// branding::kReleaseChannel. removeExtra is registered only for repair, and dryRun only for repair
// and install.
struct StoreOptions {
  std::string dir = ".";
  std::string host;
  TrustOptions trust;
  std::optional<std::string> channel;
  bool removeExtra = false;
  bool dryRun = false;
};

// Four results mean the game is whole or was made so, and they all give 0. kNone, kFailed and any
// value outside the switch fall through to 13.
int ExitCodeOf(engine::StoreResult result) {
  using engine::StoreResult;
  switch (result) {
    case StoreResult::kWhole:
    case StoreResult::kPlanned:
    case StoreResult::kRepaired:
    case StoreResult::kInstalled: return kExitOk;
    case StoreResult::kDamaged: return kExitDamaged;
    case StoreResult::kNotInstalled: return kExitNotInstalled;
    case StoreResult::kNoRecord: return kExitNoRecord;
    case StoreResult::kRefused: return kExitRefused;
    case StoreResult::kNoConnection: return kExitNoConnection;
    case StoreResult::kHardwareFault: return kExitHardwareFault;
    case StoreResult::kStopped: return kExitInterrupted;
    case StoreResult::kNone:
    case StoreResult::kFailed: break;
  }
  return kExitFailed;
}

// These names appear as the JSON "result" field and as the last line of the text report. They also
// become the error text when the session gives no failure text.
std::string_view ResultName(engine::StoreResult result) {
  using engine::StoreResult;
  switch (result) {
    case StoreResult::kNone: return "none";
    case StoreResult::kWhole: return "whole";
    case StoreResult::kDamaged: return "damaged";
    case StoreResult::kPlanned: return "planned";
    case StoreResult::kRepaired: return "repaired";
    case StoreResult::kInstalled: return "installed";
    case StoreResult::kNotInstalled: return "notInstalled";
    case StoreResult::kNoRecord: return "noRecord";
    case StoreResult::kRefused: return "refused";
    case StoreResult::kNoConnection: return "noConnection";
    case StoreResult::kHardwareFault: return "hardwareFault";
    case StoreResult::kFailed: return "failed";
    case StoreResult::kStopped: return "stopped";
  }
  return "none";
}

std::string_view StageName(engine::StoreStage stage) {
  using engine::StoreStage;
  switch (stage) {
    case StoreStage::kConnecting: return "connecting";
    case StoreStage::kReadingRecord: return "reading the install record";
    case StoreStage::kChecking: return "checking";
    case StoreStage::kFetching: return "fetching";
    case StoreStage::kCheckingResult: return "checking what was written";
    case StoreStage::kFinishing: return "finishing";
  }
  return "";
}

std::string_view KindName(engine::StoreFinding::Kind kind) {
  using Kind = engine::StoreFinding::Kind;
  switch (kind) {
    case Kind::kMissing: return "missing";
    case Kind::kDamaged: return "damaged";
    case Kind::kExtra: return "extra";
  }
  return "";
}

// Progress on standard error: a line redrawn in place on a terminal, else at most once a second.
class ProgressLines : public engine::IStoreListener {
 public:
  // always is true, so a new stage is printed even within a second of the last line on a
  // non-terminal.
  void OnStage(engine::StoreStage stage) override { Line(std::string(StageName(stage)), true); }
  void OnProgress(engine::StoreStage stage, std::uint64_t done, std::uint64_t total) override {
    // When total is 0, the percentage is 100, which avoids a division by zero. For example, done
    // 512 of total 2048 gives 25.
    const std::uint64_t percent = total > 0 ? done * 100 / total : 100;
    Line(std::string(StageName(stage)) + " " + std::to_string(percent) + "% (" + std::to_string(done) + " of " +
             std::to_string(total) + " bytes)",
         done == total);
  }
  void OnFetchPlan(std::uint64_t bytes, std::size_t objects) override {
    Line("to fetch: " + std::to_string(bytes) + " bytes in " + std::to_string(objects) + " objects", true);
  }
  // On a terminal the drawn line has no newline of its own. End closes it so that the report
  // printed afterwards starts on a fresh line.
  void End() {
    std::lock_guard guard(lock_);
    if (terminal_ && drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  // lock_ keeps calls from different threads from interleaving their output. Off a terminal, a
  // line that is not forced is dropped if the last one went out less than a second ago. On a
  // terminal every line is drawn.
  void Line(const std::string& text, bool always) {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    if (!terminal_ && !always && now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    // "\r" returns to column zero and "\033[K" erases the rest of the line, so each line
    // overwrites the one before.
    if (terminal_) std::fprintf(stderr, "\r\033[K%s", text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
    drawn_ = true;
  }

  std::mutex lock_;
  // Whether standard error is a terminal is decided once, when the object is constructed.
  bool terminal_ = isatty(STDERR_FILENO) == 1;
  bool drawn_ = false;
  // The default time point is far in the past, so the first throttled line is always printed.
  std::chrono::steady_clock::time_point last_{};
};

// ordered_json keeps the keys in the order they are inserted, so every finding prints with its
// fields in this order.
nlohmann::ordered_json FindingsJson(const engine::StoreReport& report) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const engine::StoreFinding& finding : report.findings) {
    findings.push_back({{"kind", KindName(finding.kind)},
                        {"entry", finding.entry},
                        {"player", finding.player},
                        {"name", finding.name},
                        {"bytes", finding.bytes}});
  }
  return findings;
}

nlohmann::ordered_json ReportJson(engine::StoreResult result, const engine::StoreReport& report, int code,
                                  const std::string& error) {
  return {{"result", ResultName(result)},
          {"exitCode", code},
          {"version", report.version},
          {"findings", FindingsJson(report)},
          {"bytesToFetch", report.bytesToFetch},
          {"objectsToFetch", report.objectsToFetch},
          {"bytesFetched", report.bytesFetched},
          {"hardwareFaults", report.hardwareFaults},
          {"removed", report.removed},
          {"notRemoved", report.notRemoved},
          {"problem", report.problem},
          {"error", error}};
}

// "damaged  entry  1048576  data/map.bin"
void PrintFindings(const engine::StoreReport& report) {
  // The kind is padded to 8 characters and the byte count is right-aligned to 12. For example,
  // "damaged" gets one space and 1048576 gets five leading spaces. A count longer than 12 digits
  // is neither padded nor cut.
  for (const engine::StoreFinding& finding : report.findings) {
    std::string kind(KindName(finding.kind));
    kind.resize(8, ' ');
    std::string bytes = std::to_string(finding.bytes);
    bytes.insert(0, bytes.size() < 12 ? 12 - bytes.size() : 0, ' ');
    PrintLine(kind + (finding.entry ? "entry " : "file  ") + bytes + "  " + finding.name +
              (finding.player ? "  (the game's own file)" : ""));
  }
}

void PrintReport(engine::StoreResult result, const engine::StoreReport& report) {
  PrintFindings(report);
  // With --dry-run the plan line prints even when there are 0 objects to fetch, so a dry run
  // always states what it would fetch.
  if (report.objectsToFetch > 0 || result == engine::StoreResult::kPlanned) {
    PrintLine(std::string(result == engine::StoreResult::kPlanned ? "would fetch " : "to fetch ") +
              std::to_string(report.bytesToFetch) + " bytes in " + std::to_string(report.objectsToFetch) +
              " objects; fetched " + std::to_string(report.bytesFetched));
  }
  for (const std::string& name : report.removed) PrintLine("removed  " + name);
  for (const std::string& name : report.notRemoved) PrintLine("not removed  " + name);
  for (const std::string& name : report.hardwareFaults) {
    PrintLine("possible hardware fault: " + name + " did not hold what was written, twice");
  }
  if (!report.problem.empty()) PrintLine(report.problem);
  // A version of 0 is treated as none and adds no suffix.
  const std::string version = report.version ? " (version " + store::VersionDots(report.version) + ")" : "";
  PrintLine(std::string(ResultName(result)) + version);
}

engine::StoreRequest RequestOf(engine::StoreTask task, const StoreOptions& options) {
  engine::StoreRequest request;
  request.task = task;
  // The folder is made absolute from the --dir text. That text defaults to ".", which resolves to
  // the current directory.
  request.folder = std::filesystem::absolute(platform::PathFromWide(Wide(options.dir)));
  request.host = Wide(options.host);
  request.anchor = TrustAnchorOf(options.trust);
  request.clockSkew = options.trust.clockSkew;
  request.channel = options.channel.value_or(branding::kReleaseChannel);
  request.removeExtra = options.removeExtra;
  request.dryRun = options.dryRun;
  return request;
}

void Run(engine::StoreTask task, const StoreOptions& options, bool json) {
  const engine::StoreRequest request = RequestOf(task, options);
  // install may create the folder, so only verify and repair require it to exist beforehand.
  if (task != engine::StoreTask::kInstall && !platform::IsDirectory(request.folder)) {
    throw CommandError(options.dir + ": not a directory", kExitFailed);
  }
  ProgressLines progress;
  engine::StoreSession session;
  session.Start(request, &progress);
  // The interrupt watch is started after the session, so Ctrl-C calls session.Stop. The session
  // then ends, and Join returns.
  auto watch = platform::InterruptWatch::Start([&session] { session.Stop(); });
  session.Join();
  // End is called after Join, once the session's threads can no longer report progress, so the
  // closing newline comes last.
  progress.End();
  const engine::StoreResult result = session.Result();
  const int code = ExitCodeOf(result);
  const auto failure = session.FirstFailure();
  // The session's first failure text, when there is one, is used as the error message.
  const std::string error = failure ? failure->Text() : std::string();
  if (json) PrintJson(ReportJson(result, session.Report(), code, error));
  else PrintReport(result, session.Report());
  // The report has already been printed, so a nonzero exit still shows the findings. CommandError
  // carries the exit code.
  if (code != kExitOk) throw CommandError(error.empty() ? std::string(ResultName(result)) : error, code);
}

CLI::App* AddStoreCommand(CLI::App& app, const GlobalOptions& global, engine::StoreTask task, const char* name,
                          const char* summary) {
  // Each store subcommand gets its own StoreOptions. A flag like --dir given to one does not reach
  // another.
  auto options = std::make_shared<StoreOptions>();
  auto* command = app.add_subcommand(name, summary);
  command->footer(kExitCodes);
  command->add_option("HOST", options->host, "Patch server host, with :PORT when not 80")->required();
  command->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  AddTrustOptions(*command, options->trust);
  command->add_option("--channel", options->channel,
                      std::string("With keys: the release channel (default: ") + branding::kReleaseChannel + ")")
      ->check(ChannelName());
  // verify only reads the folder, so it offers no --dry-run.
  if (task != engine::StoreTask::kVerify) {
    command->add_flag("--dry-run", options->dryRun, "Say how many bytes would be fetched, write nothing");
  }
  if (task == engine::StoreTask::kRepair) {
    command->add_flag("--remove-extra", options->removeExtra,
                      "Also remove files and pack entries the install record does not name (mods, screenshots)");
  }
  command->callback([options, task, &global] { Run(task, *options, global.json); });
  return command;
}

}  // namespace

void AddStoreCommands(CLI::App& app, const GlobalOptions& global) {
  AddStoreCommand(app, global, engine::StoreTask::kVerify, "verify",
                  "Check the game in DIR against the install record of its version on HOST[:PORT]");
  AddStoreCommand(app, global, engine::StoreTask::kRepair, "repair",
                  "Mend what is missing or damaged in DIR, fetching only the pieces it lacks");
  AddStoreCommand(app, global, engine::StoreTask::kInstall, "install",
                  "Install the newest version HOST[:PORT] publishes into DIR (made when missing)");
}

}  // namespace patchctl
