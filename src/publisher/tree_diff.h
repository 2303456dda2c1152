// What changed between two game trees: plain files by content, and the data pack entry by entry
// (name and content). Reads both trees in bounded chunks; a 1 GiB pack is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace publisher {

struct ChangedFile {
  std::string path;  // relative, UTF-8, "/" between folders
  std::uint64_t size = 0;
  bool added = false;  // absent from the old tree
};

struct ChangedEntry {
  std::string name;  // the stored pack name: upper-case ANSI, "\" between folders
  std::uint32_t offset = 0;  // of its content in the new tree's Datas.sac
  std::uint32_t size = 0;
  bool added = false;
};

struct TreeDiff {
  std::vector<ChangedFile> files;
  std::vector<ChangedEntry> entries;
  std::vector<std::string> deletedFiles;    // UTF-8 paths
  std::vector<std::string> deletedEntries;  // pack names in UTF-8
  bool empty() const { return files.empty() && entries.empty(); }
};

// Bytes read so far while comparing, for the progress of the step.
using CompareProgress = std::function<void(std::uint64_t bytes)>;

// Files of a game tree that are not part of the game as shipped: the data pack (compared entry by
// entry) and what the launcher itself keeps in the game folder.
bool IsLauncherStateFile(const std::string& relative);

// Compares the trees. Throws PublishError when a tree or its pack cannot be read.
TreeDiff CompareTrees(const platform::Path& oldTree, const platform::Path& newTree, const CompareProgress& progress);

}  // namespace publisher
