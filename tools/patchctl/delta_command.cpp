// patchctl delta: make and apply the delta of one file, and check the delta index of a patch
// server tree against the deltas it names and the items of patchinfo.pfo (in the publisher
// library).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "delta/delta_file.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/delta_index_check.h"

namespace patchctl {
namespace {

constexpr const char* kMakeHelp =
    "Writes to OUT the delta that turns BASE (the file as a player holds it) into NEW: a zstd frame\n"
    "that refers to BASE, behind a small skippable frame naming BASE's and NEW's size and BLAKE2b-256.\n"
    "BASE and NEW are mapped, not read into memory; OUT appears only once it is complete.\n";
constexpr const char* kApplyHelp =
    "Writes to OUT the file the delta makes from BASE and checks its size and BLAKE2b-256 against\n"
    "the delta's header. OUT appears (or is replaced) only when the result checks; on any failure it\n"
    "is left as it was.\n";
constexpr const char* kIndexHelp =
    "Reads SERVER_TREE/patchdelta.idx and lists every problem: a malformed line (by number), a delta\n"
    "file that is missing, of another size than listed, or whose header names another base or result\n"
    "than the index, and an item that patchinfo.pfo does not list.\n";

// Make and apply each get their own instance. level is read only by make and starts at the
// library's default, so --level's help shows that default.
struct FileOptions {
  std::string base, other, out;  // other: NEW for make, DELTA for apply
  int level = delta::MakeSettings{}.level;
};

// One line of progress on a terminal, redrawn at most ten times a second.
class TerminalProgress {
 public:
  // show_ is fixed at construction. When standard output is not a terminal, Draw never prints, so
  // piped or redirected output gets no escape sequences.
  explicit TerminalProgress(const char* label) : label_(label), show_(StdoutIsTerminal()) {}
  // Clears the progress line (carriage return plus the ANSI erase-line sequence) only if something
  // was drawn. Make and Apply end the progress object's block before printing, so their "wrote
  // ..." line starts on a clean line.
  ~TerminalProgress() {
    if (drawn_) std::printf("\r\033[K");
  }
  // The callback captures this. It must not be called after the TerminalProgress is gone, and Make
  // and Apply use it only inside the block that owns the object.
  delta::Progress Sink() {
    return [this](std::uint64_t done, std::uint64_t total) { Draw(done, total); };
  }

 private:
  void Draw(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // A call that comes less than 100 ms after the last drawing is dropped, which limits redraws
    // to ten a second. The last call before the end may therefore go undrawn.
    if (!show_ || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // The shift by 20 gives whole MiB, rounded down. For example, 5,500,000 bytes shows as 5.
    std::printf("\r\033[K%s %llu / %llu MiB", label_, static_cast<unsigned long long>(done >> 20),
                static_cast<unsigned long long>(total >> 20));
    // The line has no newline, so it is flushed to appear at once.
    std::fflush(stdout);
    drawn_ = true;
  }
  const char* label_;
  bool show_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Each byte becomes two lowercase digits, high nibble first: 0xA7 becomes "a7". The text is twice
// as long as the digest.
std::string Hex(const signing::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

nlohmann::ordered_json ContentJson(const delta::Content& content) {
  return {{"size", content.size}, {"hash", Hex(content.hash)}};
}

// This is the JSON shape shared by make and apply: the path as given, the delta's size and the
// header's base and result content.
nlohmann::ordered_json OutcomeJson(const std::string& file, const delta::Outcome& outcome) {
  return {{"file", file}, {"deltaSize", outcome.deltaSize}, {"base", ContentJson(outcome.header.base)},
          {"result", ContentJson(outcome.header.result)}};
}

// Gives part as a percentage of whole with two decimals: 250 of 1000 gives "25.00%". When whole is
// 0, such as for an empty new file, it gives "-" instead of dividing by zero.
std::string Share(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

void Make(const FileOptions& options, const GlobalOptions& global) {
  delta::MakeSettings settings;
  settings.level = options.level;
  delta::Outcome outcome;
  {
    TerminalProgress progress("making the delta");
    // With --json no sink is passed, so no progress is drawn and the JSON on standard output stays
    // unmixed.
    outcome = delta::MakeDelta(platform::PathFromUtf8(options.base), platform::PathFromUtf8(options.other),
                               platform::PathFromUtf8(options.out), settings, global.json ? nullptr : progress.Sink());
  }
  // A failed outcome ends the command with the library's message and exit code 1.
  if (!outcome) throw CommandError(outcome.message);
  if (global.json) return PrintJson(OutcomeJson(options.out, outcome));
  // Example: a 250-byte delta for a 1000-byte file prints "wrote OUT: 250 bytes, 25.00% of the new
  // file's 1000".
  PrintLine("wrote " + options.out + ": " + std::to_string(outcome.deltaSize) + " bytes, " +
            Share(outcome.deltaSize, outcome.header.result.size) + " of the new file's " +
            std::to_string(outcome.header.result.size));
}

void Apply(const FileOptions& options, const GlobalOptions& global) {
  delta::Outcome outcome;
  {
    TerminalProgress progress("applying the delta");
    outcome = delta::ApplyDelta(platform::PathFromUtf8(options.base), platform::PathFromUtf8(options.other),
                                platform::PathFromUtf8(options.out), std::nullopt,
                                global.json ? nullptr : progress.Sink());
  }
  if (!outcome) throw CommandError(outcome.message);
  if (global.json) return PrintJson(OutcomeJson(options.out, outcome));
  PrintLine("wrote " + options.out + ": " + std::to_string(outcome.header.result.size) +
            " bytes, BLAKE2b-256 " + Hex(outcome.header.result.hash) + " as the delta names");
}

// If the check cannot run at all, ValueOrFail ends the command. Otherwise every problem is
// reported first, as JSON with "ok" false or as one line each.
void IndexCheck(const std::string& tree, const GlobalOptions& global) {
  const publisher::DeltaIndexCheck check = ValueOrFail(publisher::CheckDeltaIndex(platform::PathFromUtf8(tree)));
  const std::vector<std::string>& problems = check.problems;
  if (global.json) {
    PrintJson(nlohmann::ordered_json{{"ok", problems.empty()}, {"items", check.items},
                                     {"deltas", check.deltas}, {"deltaBytes", check.deltaBytes},
                                     {"problems", problems}});
  } else {
    for (const std::string& problem : problems) PrintLine(problem);
  }
  // Problems are thrown only after the report is printed, so a failing check still writes its
  // output and then exits non-zero, in JSON mode as well.
  if (!problems.empty()) throw CommandError("the delta index does not check (" + std::to_string(problems.size()) + " problems)");
  if (!global.json) {
    PrintLine("ok: " + std::to_string(check.deltas) + " deltas (" + std::to_string(check.deltaBytes) + " bytes) for " +
              std::to_string(check.items) + " items");
  }
}

}  // namespace

void AddDeltaCommand(CLI::App& app, const GlobalOptions& global) {
  auto* command = app.add_subcommand("delta", "Make, apply and check delta patches");
  // With exactly one subcommand required, a plain "delta" is a usage error.
  command->require_subcommand(1);

  // The options live in a shared_ptr captured by the callback, so the fields CLI11 fills stay
  // alive after this function returns.
  auto make = std::make_shared<FileOptions>();
  auto* makeCommand = command->add_subcommand("make", "Make the delta from one file to another");
  makeCommand->footer(kMakeHelp);
  makeCommand->add_option("BASE", make->base, "The file as players hold it")->required();
  makeCommand->add_option("NEW", make->other, "The file as it is to be")->required();
  makeCommand->add_option("OUT", make->out, "The delta file to write")->required();
  // A level outside 1 to 22 is rejected while parsing, as a usage error.
  makeCommand->add_option("--level", make->level, "zstd compression level")->check(CLI::Range(1, 22))->capture_default_str();
  // global is captured by reference, so it must outlive the parse. main's options object does.
  makeCommand->callback([make, &global] { Make(*make, global); });

  auto apply = std::make_shared<FileOptions>();
  auto* applyCommand = command->add_subcommand("apply", "Make a file from its base and a delta");
  applyCommand->footer(kApplyHelp);
  applyCommand->add_option("BASE", apply->base, "The file the delta was made from")->required();
  applyCommand->add_option("DELTA", apply->other, "The delta file")->required();
  applyCommand->add_option("OUT", apply->out, "The file to write")->required();
  applyCommand->callback([apply, &global] { Apply(*apply, global); });

  auto tree = std::make_shared<std::string>();
  auto* indexCommand = command->add_subcommand("index-check", "Check a server tree's delta index and its deltas");
  indexCommand->footer(kIndexHelp);
  indexCommand->add_option("SERVER_TREE", *tree, "The patch server tree")->required();
  indexCommand->callback([tree, &global] { IndexCheck(*tree, global); });
}

}  // namespace patchctl
