// The names a release may publish: a name is publishable only if every player's system can hold
// it, by the rules players judge names by (names/portable_name.h). The whole new game is judged
// before anything is written, its plain files and the entries of its data pack alike, and every
// problem is told on a line of its own that names the file and the rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "names/portable_name.h"

namespace publisher {

// Every name of a game tree: its plain files (UTF-8, "/" between folders; launcher state files
// left out) and the entries of its data pack (stored names: upper-case ANSI, "\" between folders).
struct GameNames {
  std::vector<std::string> files;
  std::vector<std::string> entries;
};

// What keeps the game's names from being published, one line each ("bin/nul.txt: \"nul.txt\" is
// the device NUL on Windows ..."): a name some player's system cannot hold (a backslash inside a
// file's name included), one outside GBK, a file under datas/ (which launchers merge into the
// pack) or under release's staging folder, a pack entry name too long for the game's pack
// reader, two names Windows takes for one, and a file whose patch file (NAME or NAME.z, as
// release may send it) Windows takes for another patch file or for a file the release writes
// itself (`archiveItem` among them). Empty when every name is publishable.
std::vector<std::string> GameNameProblems(const GameNames& names, const std::string& archiveItem);

// The files a pack built from a folder would hold (paths relative to it, UTF-8, "/" between
// folders, every file met), judged as GameNameProblems judges pack entries.
std::vector<std::string> PackSourceProblems(const std::vector<std::string>& files);

// A name a launcher fetches from a served tree (either separator), judged with its leading
// separators dropped, as launchers join it to their folder.
std::optional<names::NameProblem> JudgeServedName(std::u16string_view name);

// What players refuse in the records of a served tree's patchinfo.pfo, one line each: an item or
// the game file it installs (NAME of NAME.z) that some player's system cannot hold, and items of
// one record, or the game files they install, that Windows takes for one (an item of no bytes is
// never fetched, and collides with nothing).
std::vector<std::string> RecordNameProblems(const engine::PatchInfoFile& info);

// What players refuse in a delta index, one line each: an item, a part or a delta file name some
// player's system cannot hold, two parts of one item or two delta files that Windows takes for one.
std::vector<std::string> DeltaIndexNameProblems(const delta::DeltaIndex& index);

// A refusal: its first line, then one line per problem.
std::string RefusalText(const std::string& firstLine, const std::vector<std::string>& problems);
// The refusal of names found in `where`: "WHERE: 2 names cannot be published; OUTCOME", then
// the problems.
std::string NameRefusal(const std::string& where, const std::vector<std::string>& problems, const std::string& outcome);

}  // namespace publisher
