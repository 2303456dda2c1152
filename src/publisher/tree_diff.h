// What changed between two game trees: plain files by content, and the data pack entry by entry
// (name and content). Reads both trees in bounded chunks; a 1 GiB pack is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/release_names.h"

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
  GameNames newNames;  // every plain file and pack entry of the new tree, changed or not
  bool empty() const { return files.empty() && entries.empty(); }
};

// A plain file of a game tree as a release ships it.
struct GameFile {
  std::string path;  // relative, UTF-8, "/" between folders
  std::uint64_t size = 0;
};

// The plain files of a game tree (neither the data pack nor what the launcher keeps), in byte
// order of their paths; their names are judged before (GameNameProblems). Throws PublishError on
// a link, a FIFO, socket or device, and what cannot be read.
std::vector<GameFile> ListGameFiles(const platform::Path& root);

// Every plain file and pack entry of a game tree, as TreeDiff::newNames holds them.
GameNames NamesOfGame(const platform::Path& tree);

// Bytes read so far while comparing, for the progress of the step.
using CompareProgress = std::function<void(std::uint64_t bytes)>;

// Compares the trees. Throws PublishError when a tree or its pack cannot be read.
TreeDiff CompareTrees(const platform::Path& oldTree, const platform::Path& newTree, const CompareProgress& progress);

}  // namespace publisher
