// patchctl patchinfo: inspect and build patchinfo.pfo, the list of files that bring each older
// game version up to date.
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/patch_info.h"
#include "output.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/patch_info_build.h"
#include "publisher/version_text.h"

namespace patchctl {
namespace {

constexpr const char* kBuildHelp = R"(Build patchinfo.pfo for a patch server tree.

Each --record names a game version from which players are updated and the files that bring it to
the newest version, in the order the patcher installs them:
  --record FROM=NAME[,NAME...]
FROM is a version a,b,c,d or a decimal number; give the same FROM several times to append more
files. NAME is a path below the server root with "/" between folders (UTF-8 here, stored in the
game's GBK code page). Its kind tells the patcher what to do with it:
  NAME.z      a zlib stream, inflated to NAME
  NAME.zip    a zip archive, unpacked into the game directory; what it puts under datas/ is
              merged into the data pack
  other       a plain file, copied as it is
Sizes are read from the files under --root (default: the folder of OUTFILE).
The patcher takes the highest FROM in the file as the newest version, so publish a record for the
newest version itself with no files (FROM=); players on it then count as current. Example:
  patchctl patchinfo build srv/patchinfo.pfo --root srv \
      --record 1,0,0,1=update.zip,data/a.z --record 1,0,0,2=data/a.z --record 1,0,0,3=
)";

struct BuildOptions {
  std::string outFile;
  std::string root;
  std::vector<std::string> records;
};

struct ShowOptions {
  std::string file;
};

// "a,b" gives two names; an empty list none; an empty name between commas is kept (and refused).
std::vector<std::string> SplitNames(std::string_view list) {
  // Trace: "a,,b" gives "a", "", "b". "a," gives "a", "". An empty list returns no names at all,
  // which makes a record without files.
  std::vector<std::string> names;
  if (list.empty()) return names;
  for (;;) {
    // npos as the length in substr takes the rest, so the last name needs no trailing comma.
    const std::size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

// "FROM=NAME,NAME" into the record of FROM; an empty list adds a record without files.
void AddRecord(engine::PatchInfoFile& info, const std::string& spec, const platform::Path& root) {
  // The split is at the first '='. FROM is what comes before it, and everything after it is the
  // name list.
  const std::size_t equals = spec.find('=');
  if (equals == std::string::npos) throw CommandError("--record wants FROM=NAME[,NAME...]: " + spec);
  // A FROM that ParseVersionText rejects ends the command with its message before anything is
  // written.
  const std::uint32_t from = ValueOrFail(publisher::ParseVersionText(std::string_view(spec).substr(0, equals)));
  // Example: "1,0,0,3=" gives version 1,0,0,3 with an empty list, the record for the newest
  // version with no files. Repeating a FROM is left to AddPatchRecord; the help says it appends.
  ValueOrFail(publisher::AddPatchRecord(info, from, SplitNames(std::string_view(spec).substr(equals + 1)), root));
}

void Build(const BuildOptions& options, const GlobalOptions& global) {
  const platform::Path out = platform::PathFromUtf8(options.outFile);
  // Without --root, names are resolved against the output file's folder.
  platform::Path root = options.root.empty() ? out.parent_path() : platform::PathFromUtf8(options.root);
  // A bare "patchinfo.pfo" has an empty parent path, so the current directory is used.
  if (root.empty()) root = ".";
  engine::PatchInfoFile info;
  // Records are added in command-line order. The file is saved only after all of them succeed, so
  // a bad record leaves the output untouched.
  for (const std::string& spec : options.records) AddRecord(info, spec, root);
  ValueOrFail(publisher::SavePatchInfo(info, out));
  // With --json a successful build prints nothing.
  if (!global.json) PrintLine("wrote " + platform::PathToUtf8(out) + " with " + std::to_string(info.records.size()) + " records");
}

nlohmann::json RecordJson(const engine::CPatchInfo& record) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : record.items) {
    items.push_back({{"kind", item->kind}, {"size", item->size}, {"name", Utf8(item->WideName())}});
  }
  // Each record carries the version both as text ("from") and as its raw number ("value").
  return {{"from", publisher::VersionText(record.version)}, {"value", record.version}, {"items", items}};
}

void PrintRecord(const engine::CPatchInfo& record) {
  PrintLine("from " + publisher::VersionText(record.version) + " (" + std::to_string(record.version) + "): " +
            std::to_string(record.items.size()) + " files");
  for (const auto& item : record.items) {
    PrintLine("  " + std::to_string(item->size) + "\t" + Utf8(item->WideName()) +
              (item->kind ? "\tkind " + std::to_string(item->kind) : ""));
  }
}

void Show(const ShowOptions& options, const GlobalOptions& global) {
  engine::PatchInfoFile info;
  using Result = engine::PatchInfoFile::LoadResult;
  // Only kUnreadable stops before output. A truncated file still shows the records that loaded
  // completely.
  const Result result = info.Load(platform::PathFromUtf8(options.file));
  if (result == Result::kUnreadable) throw CommandError(options.file + ": cannot be read");
  std::uint32_t target = 0;
  // The newest version is the highest FROM, as the patcher takes it. With no records it stays 0.
  for (const auto& record : info.records) target = std::max(target, record->version);
  if (global.json) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& record : info.records) records.push_back(RecordJson(*record));
    PrintJson({{"target", publisher::VersionText(target)}, {"complete", result == Result::kComplete},
               {"records", records}});
  } else {
    PrintLine("newest version " + publisher::VersionText(target) + " (" + std::to_string(target) + ")");
    for (const auto& record : info.records) PrintRecord(*record);
  }
  // A truncated file is reported after its records are printed, so the output is kept and the exit
  // code is still non-zero.
  if (result == Result::kTruncated) {
    throw CommandError(options.file + ": truncated; only the complete records are shown");
  }
}

}  // namespace

void AddPatchInfoCommand(CLI::App& app, const GlobalOptions& global) {
  auto* patchinfo = app.add_subcommand("patchinfo", "Inspect or build patchinfo.pfo");
  patchinfo->require_subcommand(1);

  auto show = std::make_shared<ShowOptions>();
  auto* showCommand = patchinfo->add_subcommand("show", "List the records and files of a patchinfo.pfo");
  showCommand->add_option("FILE", show->file, "patchinfo.pfo to read")->required();
  showCommand->callback([show, &global] { Show(*show, global); });

  auto build = std::make_shared<BuildOptions>();
  // The long help text is the subcommand's description, so it shows in full under "patchinfo build
  // --help".
  auto* buildCommand = patchinfo->add_subcommand("build", kBuildHelp);
  buildCommand->add_option("OUTFILE", build->outFile, "patchinfo.pfo to write")->required();
  // allow_extra_args(false) makes each --record take exactly one value. Repeating the option
  // appends to records, and at least one is required.
  buildCommand->add_option("--record", build->records, "FROM=NAME[,NAME...] (repeatable)")
      ->required()
      ->allow_extra_args(false);
  buildCommand->add_option("--root", build->root, "Server root the names are relative to (default: OUTFILE's folder)");
  buildCommand->callback([build, &global] { Build(*build, global); });
}

}  // namespace patchctl
