// A release: the next patch from two game trees, written into a patch server tree. Compares the
// published game with the new one, writes the changed files (zlib streams, or plain where that is
// not smaller, and one zip of the changed data pack entries) and their deltas, and extends
// patchinfo.pfo so that a player on any published version reaches the new one in one update.
// Nothing of the served tree changes until every file is made (and signed) in its staging folder
// (release_staging.h tells how a run that is killed is finished by the next).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "publisher/outcome.h"
#include "publisher/publisher_listener.h"
#include "signing/release_manifest.h"

namespace publisher {

struct ReleaseRequest {
  std::vector<std::string> oldGames;  // UTF-8 paths: the previous release, and any earlier ones kept
  std::string newGame, server;
  std::string version;  // "a,b,c,d" or decimal; empty: the new game's curpatchinfo.dat
  std::string signKey;  // secret key file; empty: the tree is not signed
  std::string channel = signing::kLiveChannel;  // of the signed tree
  bool dryRun = false;  // weigh everything in scratch folders, write nothing
  std::string launcherName;  // the program a new patchver.ini names ("vovUdede.exe")
};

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

// Makes the release (or, with dryRun, only its plan). Deleted files, and old deltas that cannot
// be removed, reach the listener as warnings; an interrupted release in the tree is finished
// first. On failure the served tree is as it was.
Outcome<ReleasePlan> Release(const ReleaseRequest& request, IPublisherListener& listener);

}  // namespace publisher
