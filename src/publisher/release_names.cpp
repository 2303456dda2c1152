#include "publisher/release_names.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "names/item_name.h"
#include "names/portable_name.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_name.h"
#include "platform/text.h"
#include "publisher/release_staging.h"
#include "publisher/version_text.h"
#include "signing/release_manifest.h"

namespace publisher {
namespace {

// Files of the server tree that release writes itself besides the patch files.
constexpr const char* kTreeFiles[] = {"patchinfo.pfo", "patchver.ini", signing::kManifestName, delta::kIndexName};
constexpr std::size_t kTreeFile = static_cast<std::size_t>(-1);  // the owner of a tree file

std::u16string Wide(const std::string& utf8) { return platform::Utf8ToWide(utf8); }
std::string Quoted(const std::u16string& name) { return "\"" + names::ShownName(name) + "\""; }

// A name as the tree holds it, kept with the label its problems are told under.
struct Judged {
  std::string label;
  std::u16string name;
};

class Problems {
 public:
  void Add(const std::string& label, const std::string& text) { lines_.push_back(label + ": " + text); }

  // Every later name of `list` that Windows takes for an earlier one.
  void AddCollisions(const std::vector<Judged>& list) {
    std::vector<std::u16string> names;
    for (const Judged& judged : list) names.push_back(judged.name);
    for (const names::NameCollision& c : names::FindNameCollisions(names)) {
      Add(list[c.second].label, c.Text(names[c.first], names[c.second]));
    }
  }

  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

bool HoldsInGbk(const std::string& utf8) { return platform::AnsiToUtf8(platform::Utf8ToAnsi(utf8)) == utf8; }

bool InReleaseStaging(const std::u16string& name) {
  static const std::u16string folder = names::WindowsNameKey(Wide(kStagingFolderName)) + u"/";
  return names::WindowsNameKey(name).starts_with(folder);
}

// What keeps a plain file's name from being published; nullopt when nothing does.
std::optional<std::string> FileProblem(const std::string& path) {
  const std::u16string wide = Wide(path);
  if (auto problem = names::JudgeTreeName(wide)) return problem->Text();
  if (!HoldsInGbk(path)) return "has characters that the game's GBK names cannot hold";
  if (names::IsInStagingFolder(wide)) return "launchers merge everything under datas/ into the data pack";
  if (InReleaseStaging(wide)) return "release keeps its staging folder under that name in the server tree";
  // Any file may be sent as NAME.z: its name leaves room for that.
  const std::u16string sent = wide + Wide(names::kCompressedSuffix);
  if (auto problem = names::JudgePublishedItemName(sent)) return "sent as " + Quoted(sent) + ": " + problem->Text();
  return std::nullopt;
}

// What keeps a pack entry's name (as stored) from being published; nullopt when nothing does.
std::optional<std::string> EntryProblem(const std::string& ansi) {
  if (auto problem = names::JudgePortableName(platform::AnsiToWide(ansi))) return problem->Text();
  if (ansi.size() > names::kMaxPackNameBytes) {
    return "the name is " + std::to_string(ansi.size()) + " bytes long in GBK; the game's pack reader holds " +
           std::to_string(names::kMaxPackNameBytes);
  }
  return std::nullopt;
}

std::string EntryShown(const std::string& ansi) { return names::ShownName(platform::AnsiToWide(ansi)); }
std::string EntryLabel(const std::string& ansi) { return std::string(pack::kPackIndexName) + ": " + EntryShown(ansi); }

// A patch file a release may write, and the game file it sends (kTreeFile for its own files).
struct PatchFileName {
  std::u16string item;
  std::size_t file = kTreeFile;
};

// Every name a patch file of these files may have: NAME.z always, NAME too when the apply stage
// installs it as it is; the release's own files first.
std::vector<PatchFileName> PatchFileNames(const std::vector<Judged>& files, const std::string& archiveItem) {
  std::vector<PatchFileName> items;
  for (const char* name : kTreeFiles) items.push_back({Wide(name), kTreeFile});
  items.push_back({Wide(archiveItem), kTreeFile});
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!names::MustBeSentCompressed(platform::WideToUtf8(files[i].name))) items.push_back({files[i].name, i});
    items.push_back({files[i].name + Wide(names::kCompressedSuffix), i});
  }
  return items;
}

std::string PatchFileText(const names::NameCollision& c, const PatchFileName& first, const PatchFileName& second,
                          const std::vector<Judged>& files) {
  std::string text = c.Text(first.item, second.item);
  if (first.file == kTreeFile) return text + "; " + Quoted(first.item) + " is a file release writes itself";
  if (first.item != files[first.file].name) text += "; " + Quoted(first.item) + " is how " + files[first.file].label + " is sent";
  return text;
}

// Patch files Windows takes for one, told once for each game file whose own name collides
// with no other's.
void AddPatchFileCollisions(const std::vector<Judged>& files, const std::string& archiveItem,
                            const std::set<std::size_t>& collided, Problems& problems) {
  const std::vector<PatchFileName> items = PatchFileNames(files, archiveItem);
  std::vector<std::u16string> names;
  for (const PatchFileName& item : items) names.push_back(item.item);
  std::set<std::size_t> told = collided;
  for (const names::NameCollision& c : names::FindNameCollisions(names)) {
    const PatchFileName& second = items[c.second];
    if (second.file == kTreeFile || !told.insert(second.file).second) continue;
    const std::string sent = second.item == files[second.file].name ? "" : "sent as " + Quoted(second.item) + ", ";
    problems.Add(files[second.file].label, sent + PatchFileText(c, items[c.first], second, files));
  }
}

// The plain files whose own names are publishable; problems of the others added.
std::vector<Judged> JudgeFiles(const std::vector<std::string>& paths, Problems& problems) {
  std::vector<Judged> accepted;
  for (const std::string& path : paths) {
    const Judged judged{names::ShownName(Wide(path)), Wide(path)};
    if (const auto problem = FileProblem(path)) problems.Add(judged.label, *problem);
    else accepted.push_back(judged);
  }
  return accepted;
}

// The game files of `files` that Windows takes for an earlier one, by index.
std::set<std::size_t> CollidingFiles(const std::vector<Judged>& files) {
  std::vector<std::u16string> names;
  for (const Judged& judged : files) names.push_back(judged.name);
  std::set<std::size_t> colliding;
  for (const names::NameCollision& c : names::FindNameCollisions(names)) colliding.insert(c.second);
  return colliding;
}

void JudgeEntries(const std::vector<std::string>& entries, Problems& problems) {
  std::vector<Judged> accepted;
  for (const std::string& ansi : entries) {
    const Judged judged{EntryLabel(ansi), platform::AnsiToWide(ansi)};
    if (const auto problem = EntryProblem(ansi)) problems.Add(judged.label, *problem);
    else accepted.push_back(judged);
  }
  problems.AddCollisions(accepted);
}

std::u16string_view WithoutLeadingSeparators(std::u16string_view name) {
  while (!name.empty() && (name.front() == u'/' || name.front() == u'\\')) name.remove_prefix(1);
  return name;
}

// What players refuse in an item's own name or in the game file it installs.
std::optional<std::string> ItemProblem(const std::u16string& wideName) {
  if (auto problem = JudgeServedName(wideName)) return problem->Text();
  const std::u16string file = names::GameFileOfItem(WithoutLeadingSeparators(wideName));
  if (file.empty() || file == WithoutLeadingSeparators(wideName)) return std::nullopt;
  if (auto problem = names::JudgePortableName(file)) return "installed as " + Quoted(file) + ": " + problem->Text();
  return std::nullopt;
}

bool SameBesidesSeparators(std::u16string_view a, std::u16string_view b) {
  const auto slash = [](char16_t c) { return c == u'\\' ? u'/' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char16_t x, char16_t y) { return slash(x) == slash(y); });
}

// Items of one record that Windows takes for one, then items that install one game file there
// (data/x.z beside data/X); each item told once.
void AddItemCollisions(const std::vector<Judged>& items, Problems& problems) {
  std::vector<std::u16string> names, files;
  std::vector<std::size_t> itemOf;
  for (std::size_t i = 0; i < items.size(); ++i) {
    names.push_back(items[i].name);
    std::u16string file = names::GameFileOfItem(std::u16string_view(items[i].name));
    if (file.empty()) continue;  // an archive installs its entries
    files.push_back(std::move(file));
    itemOf.push_back(i);
  }
  std::set<std::size_t> told;
  for (const names::NameCollision& c : names::FindNameCollisions(names)) {
    told.insert(c.second);
    const bool twice = SameBesidesSeparators(names[c.first], names[c.second]);
    problems.Add(items[c.second].label, twice ? "is listed twice" : c.Text(names[c.first], names[c.second]));
  }
  for (const names::NameCollision& c : names::FindNameCollisions(files)) {
    if (!told.insert(itemOf[c.second]).second) continue;
    std::string text = "it installs the same game file as " + Quoted(names[itemOf[c.first]]);
    if (!SameBesidesSeparators(files[c.first], files[c.second])) text += ": " + c.Text(files[c.first], files[c.second]);
    problems.Add(items[itemOf[c.second]].label, text);
  }
}

void JudgeRecord(const engine::CPatchInfo& record, Problems& problems) {
  const std::string where = "patchinfo.pfo, record " + VersionText(record.version) + ": ";
  std::vector<Judged> fetched;
  for (const auto& item : record.items) {
    const std::u16string wide = item->WideName();
    const Judged judged{where + names::ShownName(wide), std::u16string(WithoutLeadingSeparators(wide))};
    if (const auto problem = ItemProblem(wide)) problems.Add(judged.label, *problem);
    else if (item->size > 0) fetched.push_back(judged);
  }
  AddItemCollisions(fetched, problems);
}

// The names of a delta index, each judged once where it is first met.
class IndexNames {
 public:
  explicit IndexNames(Problems& problems) : problems_(problems) {}

  // Judges `name` when its group has not met it yet; a name players take joins `accepted`.
  void Judge(const std::string& group, const std::string& name, std::vector<Judged>& accepted) {
    if (!seen_.emplace(group, name).second) return;
    const Judged judged{std::string(delta::kIndexName) + ": " + names::ShownName(Wide(name)), Wide(name)};
    if (const auto problem = names::JudgePortableName(judged.name)) problems_.Add(judged.label, problem->Text());
    else accepted.push_back(judged);
  }

 private:
  Problems& problems_;
  std::set<std::pair<std::string, std::string>> seen_;
};

}  // namespace

std::vector<std::string> GameNameProblems(const GameNames& names, const std::string& archiveItem) {
  Problems problems;
  const std::vector<Judged> files = JudgeFiles(names.files, problems);
  problems.AddCollisions(files);
  AddPatchFileCollisions(files, archiveItem, CollidingFiles(files), problems);
  JudgeEntries(names.entries, problems);
  return problems.Take();
}

std::vector<std::string> PackSourceProblems(const std::vector<std::string>& files) {
  Problems problems;
  std::vector<Judged> accepted;
  for (const std::string& path : files) {
    const Judged judged{names::ShownName(Wide(path)), Wide(path)};
    const std::string ansi = pack::PackNameFromRelativePath(path);
    if (const auto problem = names::JudgeTreeName(judged.name)) problems.Add(judged.label, problem->Text());
    else if (!HoldsInGbk(path)) problems.Add(judged.label, "has characters that the game's GBK names cannot hold");
    else if (const auto entry = EntryProblem(ansi)) problems.Add(judged.label, "as the pack entry " + EntryShown(ansi) + ": " + *entry);
    else accepted.push_back(judged);
  }
  problems.AddCollisions(accepted);
  return problems.Take();
}

std::optional<names::NameProblem> JudgeServedName(std::u16string_view name) {
  return names::JudgePortableName(WithoutLeadingSeparators(name));
}

std::vector<std::string> RecordNameProblems(const engine::PatchInfoFile& info) {
  Problems problems;
  for (const auto& record : info.records) JudgeRecord(*record, problems);
  return problems.Take();
}

std::vector<std::string> DeltaIndexNameProblems(const delta::DeltaIndex& index) {
  Problems problems;
  IndexNames names(problems);
  std::vector<Judged> items, deltaFiles;
  std::map<std::string, std::vector<Judged>> partsOf;  // staged side by side for one item
  for (const delta::IndexItem& item : index.items) names.Judge("item", item.name, items);
  for (const delta::IndexDelta& d : index.deltas) {
    names.Judge("part of " + d.item, d.part, partsOf[d.item]);
    names.Judge("delta", d.deltaName, deltaFiles);
  }
  for (const auto& [item, parts] : partsOf) problems.AddCollisions(parts);
  problems.AddCollisions(deltaFiles);
  return problems.Take();
}

std::string RefusalText(const std::string& firstLine, const std::vector<std::string>& problems) {
  std::string text = firstLine;
  for (const std::string& problem : problems) text += "\n" + problem;
  return text;
}

std::string NameRefusal(const std::string& where, const std::vector<std::string>& problems, const std::string& outcome) {
  const std::string count = problems.size() == 1 ? "1 name cannot" : std::to_string(problems.size()) + " names cannot";
  return RefusalText(where + ": " + count + " be published; " + outcome, problems);
}

}  // namespace publisher
