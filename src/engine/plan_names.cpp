/*
 * Reduces the names an update would write to at most one refusal, the first one found.
 * JudgeRecordNames judges each item of one version's records, then looks for written names that
 * collide and then for items whose game files collide; JudgeDeltaNames judges and compares the
 * parts and delta files the index lists for the planned items. A refusal is a platform::Failure
 * carrying a fixed heading, the shown name and the rule's text.
 */
#include "engine/plan_names.h"

#include <algorithm>

#include "names/item_name.h"
#include "names/portable_name.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char kItemWhat[] = "refusing a file of patchinfo.pfo:";
constexpr char kDeltaWhat[] = "refusing a name in patchdelta.idx:";

// Example: "/\data/x" becomes "data/x".
std::u16string_view WithoutLeadingSeparators(std::u16string_view name) {
  while (!name.empty() && (name.front() == u'/' || name.front() == u'\\')) name.remove_prefix(1);
  return name;
}

std::optional<platform::Failure> Judge(const char* what, std::u16string_view name) {
  const auto problem = names::JudgePortableName(name);
  if (!problem) return std::nullopt;
  return platform::Failure{what, names::ShownName(name), "", {}, problem->Text()};
}

// The first of the names that Windows takes for an earlier one, as a refusal of the later name.
std::optional<platform::Failure> Collision(const char* what, const std::vector<std::u16string>& list) {
  const auto collisions = names::FindNameCollisions(list);
  // c.first is the earlier name and c.second the later one, which the refusal names.
  if (collisions.empty()) return std::nullopt;
  const names::NameCollision& c = collisions.front();
  return platform::Failure{what, names::ShownName(list[c.second]), "", {}, c.Text(list[c.first], list[c.second])};
}

// Two items that write one game file on Windows (data/x.z beside data/X). Items whose names
// collide are refused before this.
std::optional<platform::Failure> GameFileCollision(const std::vector<std::u16string>& items) {
  std::vector<std::u16string> files;
  // itemOf[k] is the index in items of files[k], so collision indices map back to item names: with
  // items[0] skipped, files[0] comes from items[1].
  std::vector<std::size_t> itemOf;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::u16string file = names::GameFileOfItem(std::u16string_view(items[i]));
    if (file.empty()) continue;  // an archive writes its entries
    files.push_back(std::move(file));
    itemOf.push_back(i);
  }
  const auto collisions = names::FindNameCollisions(files);
  if (collisions.empty()) return std::nullopt;
  const names::NameCollision& c = collisions.front();
  return platform::Failure{kItemWhat, names::ShownName(items[itemOf[c.second]]), "", {},
                           "it writes the same game file as \"" + names::ShownName(items[itemOf[c.first]]) + "\": " +
                               c.Text(files[c.first], files[c.second])};
}

}  // namespace

std::optional<platform::Failure> JudgeRecordNames(const PatchInfoFile& info, std::uint32_t version) {
  std::vector<std::u16string> written;
  for (const auto& record : info.records) {
    // Only records of this version count; an item of size 0 is still judged by name.
    if (record->version != version) continue;
    for (const auto& item : record->items) {
      const std::u16string wide = item->WideName();
      if (auto refused = Judge(kItemWhat, WithoutLeadingSeparators(wide))) return refused;
      if (item->size > 0) written.emplace_back(WithoutLeadingSeparators(wide));
    }
  }
  if (auto refused = Collision(kItemWhat, written)) return refused;
  return GameFileCollision(written);
}

std::optional<platform::Failure> JudgeDeltaNames(const delta::DeltaIndex& index, const std::vector<std::string>& planItems) {
  std::vector<std::u16string> deltaFiles;
  for (const std::string& item : planItems) {
    std::vector<std::u16string> parts;
    for (const delta::IndexDelta& d : index.deltas) {
      if (d.item != item) continue;
      const std::u16string part = platform::Utf8ToWide(d.part);
      // A part named by several deltas of one item is listed once; parts are compared only with
      // other parts of the same item.
      if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
      deltaFiles.push_back(platform::Utf8ToWide(d.deltaName));
      if (auto refused = Judge(kDeltaWhat, part)) return refused;
      if (auto refused = Judge(kDeltaWhat, deltaFiles.back())) return refused;
    }
    if (auto refused = Collision(kDeltaWhat, parts)) return refused;  // staged side by side
  }
  // Delta files, unlike parts, are compared across all the planned items together.
  return Collision(kDeltaWhat, deltaFiles);
}

}  // namespace engine
