#include "publisher/release_old_deltas.h"

#include <algorithm>
#include <set>

#include "platform/path_text.h"
#include "publisher/release_checks.h"

namespace publisher {
namespace {

// Adds every name below `folder` (a real folder, named `name` in the tree) that is not in `named`.
void CollectOld(const platform::Path& folder, const std::string& name, const std::set<std::string>& named,
                std::vector<std::string>& old) {
  const auto entries = platform::ListDirectory(folder);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    const platform::Path path = folder / platform::PathFromUtf8(entry.name);
    const std::string child = name + "/" + entry.name;
    if (platform::KindOf(path) == platform::EntryKind::kDirectory) {
      CollectOld(path, child, named, old);
    } else if (!named.contains(child)) {
      old.push_back(child);
    }
  }
}

// Removes the empty folders below `folder`, then `folder` itself when it is empty; links are not
// followed (a link is never a folder here).
void RemoveEmptyFolders(const platform::Path& folder) {
  const auto entries = platform::ListDirectory(folder);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    const platform::Path path = folder / platform::PathFromUtf8(entry.name);
    if (platform::KindOf(path) == platform::EntryKind::kDirectory) RemoveEmptyFolders(path);
  }
  platform::EraseEmptyDirectory(folder);
}

}  // namespace

std::vector<std::string> OldDeltas(const platform::Path& server, const delta::DeltaIndex& index) {
  std::vector<std::string> old;
  const platform::Path folder = ServedPath(server, kDeltaFolderName);
  if (platform::KindOf(folder) != platform::EntryKind::kDirectory) return old;
  std::set<std::string> named;
  for (const delta::IndexDelta& d : index.deltas) named.insert(d.deltaName);
  CollectOld(folder, kDeltaFolderName, named, old);
  std::sort(old.begin(), old.end());
  return old;
}

std::vector<std::string> RemoveOldDeltas(const platform::Path& server, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    const platform::Path file = ServedPath(server, name);
    // A read-only delta goes too; a link is removed as a name, its target never touched.
    if (platform::KindOf(file) == platform::EntryKind::kFile) platform::MakeWritable(file);
    if (!platform::EraseFile(file)) kept.push_back(name);
  }
  const platform::Path folder = ServedPath(server, kDeltaFolderName);
  if (platform::KindOf(folder) == platform::EntryKind::kDirectory) RemoveEmptyFolders(folder);
  return kept;
}

}  // namespace publisher
