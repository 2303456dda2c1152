// What a release made, or for a dry run would make: the patch files and deltas, what each
// published version's players download afterwards, and what the tree keeps that no patch removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_index.h"

namespace publisher {

// One file of the release as it lies on the server.
struct PatchFile {
  std::string name;  // UTF-8, "/" separated: path on the server and in the game
  const char* kind;  // "z", "plain" or "zip"
  std::uint64_t size = 0;
  std::string source;  // what it carries, for the plan
};

// What a player on a published version downloads once the release is in place.
struct Download {
  std::uint32_t from = 0;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  // With deltas; nullopt when no old game of that version was given to see what its players hold.
  std::optional<std::uint64_t> bytesWithDeltas;
};

struct ReleasePlan {
  std::uint32_t oldVersion = 0, newVersion = 0;
  bool changed = false;  // false: the trees hold the same game and nothing was written
  std::vector<PatchFile> files;
  std::vector<delta::IndexDelta> deltas;  // this release's delta files
  std::vector<Download> downloads;        // from every published version
  // Delta files the new index no longer names: removed (with dryRun, to be removed); one that
  // could not be removed is left out, with a warning.
  std::vector<std::string> oldDeltas;
  std::vector<std::string> deletedFiles;  // UTF-8 paths a patch cannot remove
  std::vector<std::string> deletedEntries;  // pack names in UTF-8, likewise
  bool patchVersionFileWritten = false;  // the tree had no patchver.ini
  bool signedTree = false;
};

}  // namespace publisher
