/*
 * Checks a patch server tree's delta index against the delta files it names and the items of
 * patchinfo.pfo. Check parses the index and collects the published item names. It then flags index
 * items that patchinfo.pfo does not list, checks each delta's presence, size and header, and sums
 * the listed sizes. An unreadable index or a damaged patchinfo.pfo throws PublishError, and
 * CheckDeltaIndex runs Check under Guarded. Findings about single deltas or items are gathered as
 * problem lines instead of thrown.
 */
#include "publisher/delta_index_check.h"

#include <optional>
#include <set>

#include "delta/delta_file.h"
#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"
#include "publisher/release_checks.h"

namespace publisher {
namespace {

delta::DeltaIndex ReadIndex(const platform::Path& root) {
  const platform::Path file = root / delta::kIndexName;
  const auto text = platform::ReadWholeFile(file);
  if (!text) throw PublishError(platform::PathToUtf8(file) + ": cannot be read");
  const delta::IndexParse parsed = delta::ParseDeltaIndex(*text);
  if (!parsed.ok()) throw PublishError(platform::PathToUtf8(file) + ": " + parsed.error);
  return parsed.index;
}

// The item names of every record of the tree's patchinfo.pfo, in UTF-8; nullopt without one.
std::optional<std::set<std::string>> PublishedItems(const platform::Path& root) {
  const platform::Path file = root / "patchinfo.pfo";
  if (!platform::FileExists(file)) return std::nullopt;
  engine::PatchInfoFile info;
  // Anything short of a complete load throws, so names from a partly read file are never used.
  if (info.Load(file) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw PublishError(platform::PathToUtf8(file) + ": damaged");
  }
  std::set<std::string> names;
  for (const auto& record : info.records) {
    // Names are kept in the ANSI code page and converted so they compare with the index's UTF-8
    // names.
    for (const auto& item : record->items) names.insert(platform::AnsiToUtf8(item->name));
  }
  return names;
}

std::vector<std::string> DeltaProblems(const platform::Path& root, const delta::IndexDelta& entry) {
  const platform::Path file = ServedPath(root, entry.deltaName);
  const auto size = platform::FileLength(file);
  // A missing path, or one that is not a regular file, gives one problem and skips the other
  // checks.
  if (!size || platform::KindOf(file) != platform::EntryKind::kFile) return {entry.deltaName + ": missing"};
  std::vector<std::string> problems;
  if (*size != entry.deltaSize) {
    problems.push_back(entry.deltaName + ": " + std::to_string(*size) + " bytes, the index lists " +
                       std::to_string(entry.deltaSize));
  }
  const auto header = delta::ReadDeltaHeader(file);
  // An unreadable header replaces any size problem already found with this single one.
  if (!header) return {entry.deltaName + ": not a delta file"};
  if (header->base.hash != entry.base) problems.push_back(entry.deltaName + ": made from another base than listed");
  if (header->result != entry.result) problems.push_back(entry.deltaName + ": makes another file than listed");
  return problems;
}

DeltaIndexCheck Check(const platform::Path& root) {
  const delta::DeltaIndex index = ReadIndex(root);
  const auto published = PublishedItems(root);
  DeltaIndexCheck check{index.items.size(), index.deltas.size(), 0, {}};
  for (const delta::IndexItem& item : index.items) {
    // Without patchinfo.pfo, every item passes this check.
    if (published && !published->contains(item.name)) check.problems.push_back(item.name + ": not an item of patchinfo.pfo");
  }
  for (const delta::IndexDelta& entry : index.deltas) {
    for (std::string& problem : DeltaProblems(root, entry)) check.problems.push_back(std::move(problem));
    // Sums the sizes the index lists, not those found on disk, so missing deltas count too.
    check.deltaBytes += entry.deltaSize;
  }
  return check;
}

}  // namespace

Outcome<DeltaIndexCheck> CheckDeltaIndex(const platform::Path& root) {
  return Guarded([&] { return Check(root); });
}

}  // namespace publisher
