// patchctl release: the next patch from two game trees, made by the publisher library; this file
// reads the command line and prints the plan.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"
#include "commands.h"
#include "output.h"
#include "publisher/release.h"
#include "publisher/version_text.h"
#include "publisher_output.h"

namespace patchctl {
namespace {

// Footer for release --help, printed as written, so its lines are wrapped by hand.
constexpr const char* kHelp = R"(Compares OLD_GAME (the published version) with NEW_GAME: plain files by content, and the data
pack (Datas.sai/Datas.sac) entry by entry. Writes into SERVER_TREE
  - each changed or new plain file under its game path, as NAME.z (a zlib stream) where that is
    smaller, else as it is (names ending in .z or .zip are always sent as NAME.z);
  - the changed and new pack entries as one archive pack-a.b.c.d.zip whose entries lie under
    datas/, which the launcher merges into the pack;
  - patchinfo.pfo: every published version's record gets the new files (a file changed again is
    listed once, with its newest patch file), the new version gets a record with no files;
  - patchver.ini, when the tree has none: this launcher's name and version (no self-update);
  - deltas under delta/a.b.c.d/: for each changed plain file and each changed pack entry, one
    delta from the content of each --old game that holds it (--old may be given once per earlier
    published game kept, the previous release first or with its curpatchinfo.dat), kept when
    smaller than 60 % of what the whole patch file spends on it; a pack entry that some --old
    game has no delta for is also written whole (compressed), so that its players take the rest
    of the archive as deltas; patchdelta.idx names them for launchers that know deltas, which
    fetch them instead of the whole file. Launchers that do not never read them. Delta files
    under delta/ that the new index no longer names (an item released again replaces its
    deltas) are removed once it is in place; --dry-run lists them. Links are never followed.
With several --old games, each names its version in curpatchinfo.dat; the one holding the newest
published version is compared with NEW_GAME. --dry-run makes the deltas in a scratch folder to
weigh them and prints, per published version, the download with deltas beside without.
The new version is --version, or NEW_GAME's curpatchinfo.dat; it must be higher than every
published one. Files deleted between the trees cannot be expressed by the patch format: they
are reported as warnings. What the launcher keeps in a game folder (curpatchinfo.dat,
GameVersionManage.ini, PatchInfo.ini, download.ifo, ...) is never shipped.
Links, FIFOs, sockets and devices in OLD_GAME or NEW_GAME, and names in NEW_GAME that differ only
in case, are refused before anything is written.
Nothing in SERVER_TREE changes until every file is made (and, with --sign, release.sig is signed
over them) in SERVER_TREE/.release-staging; the files then move in under a journal, patchinfo.pfo
and release.sig last. A run interrupted while they move is finished by the next release, sign or
verify-release on the tree, which says so; one interrupted before leaves the tree as it was.
)";

// One object per planned patch file, in plan order; PrintPlan reads back these same keys.
nlohmann::ordered_json FilesJson(const publisher::ReleasePlan& plan) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const publisher::PatchFile& file : plan.files) {
    files.push_back({{"name", file.name}, {"kind", file.kind}, {"size", file.size}, {"source", file.source}});
  }
  return files;
}

// PrintPlan shows each delta's part, not its item; the item is only in the JSON.
nlohmann::ordered_json DeltasJson(const publisher::ReleasePlan& plan) {
  nlohmann::ordered_json deltas = nlohmann::ordered_json::array();
  for (const delta::IndexDelta& d : plan.deltas) {
    deltas.push_back({{"name", d.deltaName}, {"item", d.item}, {"part", d.part}, {"size", d.deltaSize}});
  }
  return deltas;
}

// A download with no delta figure gets JSON null, which DownloadLine prints as "unknown".
nlohmann::ordered_json DownloadsJson(const publisher::ReleasePlan& plan) {
  nlohmann::ordered_json downloads = nlohmann::ordered_json::array();
  for (const publisher::Download& download : plan.downloads) {
    const auto& withDeltas = download.bytesWithDeltas;
    downloads.push_back({{"from", publisher::VersionText(download.from)}, {"files", download.files},
                         {"bytes", download.bytes},
                         {"bytesWithDeltas", withDeltas ? nlohmann::ordered_json(*withDeltas) : nullptr}});
  }
  return downloads;
}

// Both output modes start from this JSON: PrintPlan reads it back rather than the plan. The
// "signed" and "patchVersionFileWritten" keys are added later by Release, and only when something
// changed.
nlohmann::ordered_json PlanJson(const publisher::ReleasePlan& plan, const publisher::ReleaseRequest& request) {
  return {{"version", publisher::VersionText(plan.newVersion)},
          {"from", publisher::VersionText(plan.oldVersion)},
          {"server", request.server},
          {"dryRun", request.dryRun},
          {"changed", plan.changed},
          {"files", FilesJson(plan)},
          {"deltas", DeltasJson(plan)},
          {"downloads", DownloadsJson(plan)},
          {"oldDeltas", plan.oldDeltas},
          {"deletedFiles", plan.deletedFiles},
          {"deletedPackEntries", plan.deletedEntries}};
}

// "  KIND  SIZE  " with the kind left-aligned in five columns and the size right-aligned in twelve.
std::string SizeColumn(const std::string& kind, std::uint64_t size) {
  // 64 bytes holds the 22 columns with room to spare; snprintf truncates any longer result. Kind
  // "delta" with size 1234 gives two spaces, "delta", a space, 1234 right-aligned in twelve
  // columns, and two spaces.
  char line[64];
  std::snprintf(line, sizeof line, "  %-5s %12llu  ", kind.c_str(), static_cast<unsigned long long>(size));
  return line;
}

// A download from some version with 4 files, 5000 bytes and a delta figure of 1200 reads "download
// from V: 4 files, 5000 bytes; with deltas 1200 bytes".
std::string DownloadLine(const nlohmann::ordered_json& download) {
  const auto& withDeltas = download["bytesWithDeltas"];
  return "download from " + download["from"].get<std::string>() + ": " +
         std::to_string(download["files"].get<std::size_t>()) + " files, " +
         std::to_string(download["bytes"].get<std::uint64_t>()) + " bytes; with deltas " +
         (withDeltas.is_null() ? std::string("unknown (no --old game of this version)")
                               : std::to_string(withDeltas.get<std::uint64_t>()) + " bytes");
}

// Reads "signed" and "patchVersionFileWritten", which exist only on a changed plan; Release calls
// this only in that case.
void PrintPlan(const nlohmann::ordered_json& plan) {
  PrintLine(std::string(plan["dryRun"] ? "would release " : "released ") + plan["version"].get<std::string>() +
            " (from " + plan["from"].get<std::string>() + ") into " + plan["server"].get<std::string>());
  for (const auto& file : plan["files"]) {
    PrintLine(SizeColumn(file["kind"].get<std::string>(), file["size"].get<std::uint64_t>()) +
              file["name"].get<std::string>() + "  <- " + file["source"].get<std::string>());
  }
  for (const auto& d : plan["deltas"]) {
    PrintLine(SizeColumn("delta", d["size"].get<std::uint64_t>()) + d["name"].get<std::string>() + "  <- " +
              d["part"].get<std::string>());
  }
  // The same list is shown in both modes, worded by dryRun as would-be or done removals.
  for (const auto& name : plan["oldDeltas"]) {
    PrintLine(std::string(plan["dryRun"] ? "  old delta, would be removed  " : "  old delta removed  ") + name.get<std::string>());
  }
  if (plan["signed"]) PrintLine("  release.sig signed");
  if (plan["patchVersionFileWritten"]) PrintLine("  patchver.ini written: the current launcher, no self-update");
  for (const auto& download : plan["downloads"]) PrintLine(DownloadLine(download));
}

// Progress is drawn only for text output on a terminal, so JSON or piped output carries no cursor
// control sequences.
void Release(const publisher::ReleaseRequest& request, const GlobalOptions& global) {
  PublisherOutput output(request.server, !global.json && StdoutIsTerminal());
  const publisher::ReleasePlan plan = ValueOrFail(publisher::Release(request, output));
  auto json = PlanJson(plan, request);
  // With no change, the JSON lacks the two keys set below. The message names the first --old game
  // given; --old is required, so front() has an element.
  if (!plan.changed) {
    if (global.json) PrintJson(json);
    else PrintLine("no change between " + request.oldGames.front() + " and " + request.newGame + ": nothing written");
    return;
  }
  json["patchVersionFileWritten"] = plan.patchVersionFileWritten;
  json["signed"] = plan.signedTree;
  if (global.json) PrintJson(json);
  else PrintPlan(json);
}

}  // namespace

// The request is shared with the callback so the parsed values are still there when it runs;
// launcherName is set before parsing and no option changes it.
void AddReleaseCommand(CLI::App& app, const GlobalOptions& global) {
  auto request = std::make_shared<publisher::ReleaseRequest>();
  request->launcherName = Utf8(app::kPatcherFileName);
  auto* command = app.add_subcommand("release", "Make the next patch from two game trees");
  command->footer(kHelp);
  // Each --old takes one value and every occurrence is kept in order, so "--old A --old B" gives
  // [A, B], with A as front().
  command->add_option("--old", request->oldGames,
                      "The game as last published; again for each earlier published game kept (deltas from it)")
      ->required()
      ->take_all()
      ->allow_extra_args(false);
  command->add_option("--new", request->newGame, "The game as it is to be")->required();
  command->add_option("--server", request->server, "The patch server tree to extend")->required();
  command->add_option("--version", request->version, "The new version a,b,c,d (default: NEW's curpatchinfo.dat)");
  command->add_flag("--dry-run", request->dryRun, "Print the plan, write nothing");
  command->add_option("--sign", request->signKey, "Sign the released tree with this secret key (patchctl keygen)");
  // ChannelName() checks the value, and capture_default_str shows the request's preset channel in
  // the help.
  command->add_option("--channel", request->channel, "With --sign: the launchers' release channel the tree is for")
      ->check(ChannelName())
      ->capture_default_str();
  command->callback([request, &global] { Release(*request, global); });
}

}  // namespace patchctl
