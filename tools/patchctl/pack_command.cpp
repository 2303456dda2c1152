// patchctl pack: lists, checks and extracts from a data pack (Datas.sai/Datas.sac) through the
// publisher library, and builds or updates one exactly as the patcher does.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "platform/text.h"
#include "publisher/pack_inspection.h"

namespace patchctl {

namespace {

// Names are stored in the index in the ANSI code page and converted to UTF-8 for the terminal and
// for JSON.
std::string NameUtf8(const pack::PackIndex& index, const pack::PackEntry& entry) {
  return platform::AnsiToUtf8(index.NameOf(entry));
}

void List(const std::string& packDirectory, bool json) {
  const pack::PackIndex index = ValueOrFail(publisher::LoadPackIndex(packDirectory));
  if (json) {
    // Keys in the documented order.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // Entries are listed in index order. The ordered_json keeps the keys in the documented order.
    for (const pack::PackEntry& e : index.entries()) {
      entries.push_back({{"name", NameUtf8(index, e)}, {"hash", e.hash}, {"size", e.size}, {"offset", e.offset},
                         {"nameOffset", e.nameOffset}});
    }
    PrintJson(nlohmann::ordered_json{{"nameAreaSize", index.nameArea().size()}, {"entries", entries}});
    return;
  }
  PrintLine("entries: " + std::to_string(index.entries().size()) +
            ", name area: " + std::to_string(index.nameArea().size()) + " bytes");
  for (const pack::PackEntry& e : index.entries()) {
    char line[96];
    // The hash, size and offset go in columns of width 5, 10 and 10. The name is appended after
    // the buffer, so a long name is never cut to fit it.
    std::snprintf(line, sizeof line, "%5u %10u %10u  ", e.hash, e.size, e.offset);
    PrintLine(line + NameUtf8(index, e));
  }
}

// Terminal output of a build or update; remembers the error report that ends a failed run.
class TerminalListener : public pack::IArcCallback {
 public:
  void OnStatus(const char* text, int ok) override { Report(text, ok); }
  // count sets total_, the denominator of the "[done/total]" progress. A failed begin keeps its
  // text as the error.
  void OnBegin(const char* text, int ok, int count) override {
    total_ = count;
    if (ok) PrintLine(platform::AnsiToUtf8(text) + " (" + std::to_string(count) + " entries)");
    else error_ = platform::AnsiToUtf8(text);
  }
  // Every file is counted, even off a terminal, so the closing summary is right. Only a terminal
  // gets the progress line, redrawn in place for each file.
  void OnFile(const char* text) override {
    ++done_;
    if (!terminal_) return;
    std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + platform::AnsiToUtf8(text);
    std::printf("\r\033[K%s", line.c_str());
    std::fflush(stdout);
  }
  // Bytes are summed across the run for the summary's "bytes copied".
  void OnProgress(std::uint32_t bytes) override { copied_ += bytes; }
  // The progress line is cleared only if one was drawn. The summary is printed only for a
  // successful run that handled at least one file.
  void OnEnd(const char* text, int ok) override {
    if (terminal_ && done_ > 0) std::printf("\r\033[K");
    if (ok && done_ > 0) PrintLine(std::to_string(done_) + " entries, " + std::to_string(copied_) + " bytes copied");
    Report(text, ok);
  }
  const std::string& error() const { return error_; }

 private:
  // Success text is printed. Failure text replaces any earlier error, so the last failure reported
  // is the one RunTool throws.
  void Report(const char* text, int ok) {
    if (ok) PrintLine(platform::AnsiToUtf8(text));
    else error_ = platform::AnsiToUtf8(text);
  }
  // This is decided once, when the listener is built.
  bool terminal_ = StdoutIsTerminal();
  int total_ = 0;
  int done_ = 0;
  std::uint64_t copied_ = 0;
  std::string error_;
};

// The listener lives on this stack frame, and the tool holds only a pointer to it while Run
// executes. Any result other than 1 is a failure; its message is the listener's last error, or
// "failed" when none was reported.
void RunTool(std::uint32_t mode, const std::string& source, const std::string& packDirectory) {
  TerminalListener listener;
  pack::DataPackTool tool;
  tool.SetMode(mode);
  tool.SetListener(&listener);
  tool.SetSourceDirectory(source);
  tool.SetPackDirectory(packDirectory);
  tool.Run();
  if (tool.GetResult() != 1) throw CommandError(listener.error().empty() ? "failed" : listener.error());
}

// Extract prints only the plain line, even with --json.
void Extract(const std::string& packDirectory, const std::string& name, const std::string& outFile) {
  const std::uint32_t size = ValueOrFail(publisher::ExtractPackEntry(packDirectory, name, outFile));
  PrintLine("extracted " + name + " (" + std::to_string(size) + " bytes)");
}

void Verify(const std::string& packDirectory, bool json) {
  const publisher::PackCheck check = ValueOrFail(publisher::CheckPack(packDirectory));
  const std::vector<std::string>& problems = check.problems;
  if (json) {
    // A braced list goes to the nlohmann::json overload of PrintJson, so the key order here is the
    // library's own, not the listed one.
    PrintJson({{"ok", problems.empty()}, {"entries", check.entries}, {"problems", problems}});
  } else {
    for (const std::string& problem : problems) PrintLine(problem);
    if (problems.empty()) {
      PrintLine("ok: " + std::to_string(check.entries) + " entries, " + std::to_string(check.contentBytes) +
                " content bytes");
    }
  }
  // As in List, the report comes first; the throw afterwards makes the exit code non-zero.
  if (!problems.empty()) throw CommandError("the pack has " + std::to_string(problems.size()) + " problem(s)");
}

// One instance is shared by all five subcommands. Only one of them runs, and each reads just the
// fields its own options set.
struct PackArguments {
  std::string source;
  std::string packDirectory;
  std::string name;
  std::string outFile;
};

}  // namespace

void AddPackCommand(CLI::App& app, const GlobalOptions& options) {
  CLI::App* packCommand = app.add_subcommand("pack", "Inspect, build and update a data pack (Datas.sai/Datas.sac)");
  packCommand->require_subcommand(1);
  auto args = std::make_shared<PackArguments>();

  CLI::App* list = packCommand->add_subcommand("list", "List the entries of the index in index order");
  list->add_option("PACKDIR", args->packDirectory, "Directory holding Datas.sai and Datas.sac")->required();
  // options is captured by reference so that --json read anywhere on the line is seen when the
  // callback runs.
  list->callback([args, &options] { List(args->packDirectory, options.json); });

  CLI::App* build = packCommand->add_subcommand("build", "Make a new pack from every file below SRCDIR");
  build->add_option("SRCDIR", args->source, "Directory whose files are packed")->required();
  build->add_option("PACKDIR", args->packDirectory, "Directory that receives the pack")->required();
  build->callback([args] { RunTool(pack::kPackModeBuild, args->source, args->packDirectory); });

  CLI::App* update = packCommand->add_subcommand("update", "Merge every file below SRCDIR into the pack");
  update->add_option("SRCDIR", args->source, "Directory whose files are merged")->required();
  update->add_option("PACKDIR", args->packDirectory, "Directory holding the pack")->required();
  update->callback([args] { RunTool(pack::kPackModeUpdate, args->source, args->packDirectory); });

  CLI::App* extract = packCommand->add_subcommand("extract", "Copy one packed file out of the pack");
  extract->add_option("PACKDIR", args->packDirectory, "Directory holding the pack")->required();
  extract->add_option("NAME", args->name, "Name in the pack, with \\ or /, any case")->required();
  extract->add_option("OUTFILE", args->outFile, "File to write")->required();
  extract->callback([args] { Extract(args->packDirectory, args->name, args->outFile); });

  CLI::App* verify = packCommand->add_subcommand("verify", "Check the index against its names and the content file");
  verify->add_option("PACKDIR", args->packDirectory, "Directory holding the pack")->required();
  verify->callback([args, &options] { Verify(args->packDirectory, options.json); });
}

}  // namespace patchctl
