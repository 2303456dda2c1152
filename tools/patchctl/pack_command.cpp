// patchctl pack: lists, checks and extracts from a data pack (Datas.sai/Datas.sac), and builds
// or updates one exactly as the patcher does.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "pack/pack_name.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace patchctl {

namespace {

// Found as the pack tool finds it: a game's "DATAS.SAI" is its index.
platform::Path PackFile(const std::string& packDirectory, const char* name) {
  return platform::ResolveNameCase(platform::PathFromWide(Wide(packDirectory)) / name);
}

pack::PackIndex ReadIndex(const std::string& packDirectory) {
  const platform::Path path = PackFile(packDirectory, pack::kPackIndexName);
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
  pack::PackIndex index;
  if (!file) throw CommandError("cannot open " + platform::PathToUtf8(path));
  if (!index.Read(*file)) throw CommandError("damaged index " + platform::PathToUtf8(path) + ": shorter than its counts say");
  return index;
}

std::string NameUtf8(const pack::PackIndex& index, const pack::PackEntry& entry) {
  return platform::AnsiToUtf8(index.NameOf(entry));
}

void List(const std::string& packDirectory, bool json) {
  const pack::PackIndex index = ReadIndex(packDirectory);
  if (json) {
    // Keys in the documented order.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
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
    std::snprintf(line, sizeof line, "%5u %10u %10u  ", e.hash, e.size, e.offset);
    PrintLine(line + NameUtf8(index, e));
  }
}

// Terminal output of a build or update; remembers the error report that ends a failed run.
class TerminalListener : public pack::IArcCallback {
 public:
  void OnStatus(const char* text, int ok) override { Report(text, ok); }
  void OnBegin(const char* text, int ok, int count) override {
    total_ = count;
    if (ok) PrintLine(platform::AnsiToUtf8(text) + " (" + std::to_string(count) + " entries)");
    else error_ = platform::AnsiToUtf8(text);
  }
  void OnFile(const char* text) override {
    ++done_;
    if (!terminal_) return;
    std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + platform::AnsiToUtf8(text);
    std::printf("\r\033[K%s", line.c_str());
    std::fflush(stdout);
  }
  void OnProgress(std::uint32_t bytes) override { copied_ += bytes; }
  void OnEnd(const char* text, int ok) override {
    if (terminal_ && done_ > 0) std::printf("\r\033[K");
    if (ok && done_ > 0) PrintLine(std::to_string(done_) + " entries, " + std::to_string(copied_) + " bytes copied");
    Report(text, ok);
  }
  const std::string& error() const { return error_; }

 private:
  void Report(const char* text, int ok) {
    if (ok) PrintLine(platform::AnsiToUtf8(text));
    else error_ = platform::AnsiToUtf8(text);
  }
  bool terminal_ = StdoutIsTerminal();
  int total_ = 0;
  int done_ = 0;
  std::uint64_t copied_ = 0;
  std::string error_;
};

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

// NAME in UTF-8 with "/" or "\" becomes the stored form: GBK, "\" separators, upper case.
std::string StoredName(const std::string& utf8) { return pack::PackNameFromRelativePath(utf8); }

const pack::PackEntry& FindEntry(const pack::PackIndex& index, const std::string& name) {
  const std::string stored = StoredName(name);
  auto found = std::find_if(index.entries().begin(), index.entries().end(),
                            [&](const pack::PackEntry& e) { return index.NameOf(e) == stored; });
  if (found == index.entries().end()) throw CommandError("no entry " + name + " in the pack");
  return *found;
}

// The content file, positioned at the entry's bytes. Checked before the output file is created,
// so that a damaged entry or a missing content file leaves an existing output file as it was.
platform::File OpenEntryContent(const std::string& packDirectory, const pack::PackEntry& entry,
                                const std::string& name) {
  const std::string contentName(pack::kPackContentName);
  std::optional<platform::File> in = platform::File::Open(PackFile(packDirectory, pack::kPackContentName),
                                                          platform::File::Mode::Read);
  const std::optional<std::uint64_t> contentSize = in ? in->Size() : std::nullopt;
  if (!contentSize || !in->Seek(entry.offset)) throw CommandError("cannot read " + contentName);
  if (std::uint64_t{entry.offset} + entry.size > *contentSize) {
    throw CommandError("content of " + name + " lies past the end of " + contentName);
  }
  return std::move(*in);
}

void Extract(const std::string& packDirectory, const std::string& name, const std::string& outFile) {
  const pack::PackIndex index = ReadIndex(packDirectory);
  const pack::PackEntry& entry = FindEntry(index, name);
  platform::File in = OpenEntryContent(packDirectory, entry, name);
  std::optional<platform::File> out =
      platform::File::Open(platform::PathFromWide(Wide(outFile)), platform::File::Mode::Create);
  if (!out) throw CommandError("cannot create " + outFile);
  const std::optional<std::uint64_t> copied = in.CopyTo(*out, entry.size);
  if (!copied) throw CommandError("cannot copy from " + std::string(pack::kPackContentName) + " to " + outFile);
  if (*copied != entry.size) throw CommandError("cannot read " + std::string(pack::kPackContentName));
  PrintLine("extracted " + name + " (" + std::to_string(entry.size) + " bytes)");
}

std::string Describe(const pack::PackIndex& index, std::size_t i) {
  return "entry " + std::to_string(i) + " (" + NameUtf8(index, index.entries()[i]) + ")";
}

void CheckNames(const pack::PackIndex& index, std::vector<std::string>& problems) {
  const std::string& area = index.nameArea();
  for (std::size_t i = 0; i < index.entries().size(); ++i) {
    const pack::PackEntry& e = index.entries()[i];
    if (e.nameOffset >= area.size()) {
      problems.push_back("entry " + std::to_string(i) + ": name offset " + std::to_string(e.nameOffset) +
                         " outside the name area of " + std::to_string(area.size()) + " bytes");
    } else if (area.find('\0', e.nameOffset) == std::string::npos) {
      problems.push_back(Describe(index, i) + ": name not terminated inside the name area");
    } else if (pack::PackNameHash(index.NameOf(e)) != e.hash) {
      problems.push_back(Describe(index, i) + ": hash " + std::to_string(e.hash) + ", its name hashes to " +
                         std::to_string(pack::PackNameHash(index.NameOf(e))));
    }
    if (i > 0 && index.entries()[i - 1].hash > e.hash) problems.push_back(Describe(index, i) + ": not sorted by hash");
  }
}

void CheckContent(const pack::PackIndex& index, std::uint64_t contentSize, std::vector<std::string>& problems) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < index.entries().size(); ++i) {
    const pack::PackEntry& e = index.entries()[i];
    if (std::uint64_t{e.offset} + e.size > contentSize) {
      problems.push_back(Describe(index, i) + ": bytes " + std::to_string(e.offset) + "+" + std::to_string(e.size) +
                         " past the end of the content file (" + std::to_string(contentSize) + " bytes)");
    }
    if (e.size > 0) order.push_back(i);
  }
  const auto& entries = index.entries();
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].offset < entries[b].offset; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const pack::PackEntry& before = entries[order[k - 1]];
    if (std::uint64_t{before.offset} + before.size > entries[order[k]].offset) {
      problems.push_back(Describe(index, order[k - 1]) + " and " + Describe(index, order[k]) + " overlap");
    }
  }
}

void Verify(const std::string& packDirectory, bool json) {
  const pack::PackIndex index = ReadIndex(packDirectory);
  const std::optional<std::uint64_t> contentSize =
      platform::FileLength(PackFile(packDirectory, pack::kPackContentName));
  if (!contentSize) throw CommandError("cannot open " + platform::PathToUtf8(PackFile(packDirectory, pack::kPackContentName)));
  std::vector<std::string> problems;
  CheckNames(index, problems);
  CheckContent(index, *contentSize, problems);
  if (json) {
    PrintJson({{"ok", problems.empty()}, {"entries", index.entries().size()}, {"problems", problems}});
  } else {
    for (const std::string& problem : problems) PrintLine(problem);
    if (problems.empty()) {
      PrintLine("ok: " + std::to_string(index.entries().size()) + " entries, " + std::to_string(*contentSize) +
                " content bytes");
    }
  }
  if (!problems.empty()) throw CommandError("the pack has " + std::to_string(problems.size()) + " problem(s)");
}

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
