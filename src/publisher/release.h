// A release: the next patch from two game trees, written into a patch server tree. Compares the
// published game with the new one, writes the changed files (zlib streams, or plain where that is
// not smaller, and one zip of the changed data pack entries) and their deltas, and extends
// patchinfo.pfo so that a player on any published version reaches the new one in one update. It
// also puts the new game into the tree's content store with the new version's install record
// (release_store.h), from which players check, mend and install their game. The first release of
// a game has no earlier tree: it writes the store and the lists a tree needs (a patchinfo.pfo that
// names the version with no files, and patchver.ini), and no patch files.
// Nothing of the served tree changes until every file is made (and signed) in its staging folder
// (release_staging.h tells how a run that is killed is finished by the next).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "publisher/outcome.h"
#include "publisher/publisher_listener.h"
#include "publisher/release_plan.h"
#include "signing/release_manifest.h"
#include "signing/trust_policy.h"

namespace publisher {

// Install records a release keeps unless told: the new version's and the one before, so that
// players who have not updated yet can still check and mend their game.
inline constexpr std::size_t kDefaultKeptRecords = 2;

struct ReleaseRequest {
  // UTF-8 paths: the previous release, and any earlier ones kept. None: the first release of the
  // game into a tree that publishes nothing yet, or the store of a version the tree publishes.
  std::vector<std::string> oldGames;
  std::string newGame, server;
  std::string version;  // "a,b,c,d" or decimal; empty: the new game's curpatchinfo.dat
  std::string signKey;  // secret key file; empty: the tree is not signed
  std::string channel = signing::kLiveChannel;  // of the signed tree
  std::int64_t expiresAfter = signing::kDefaultExpiry;  // seconds the signed tree's freshness record holds
  bool dryRun = false;  // weigh everything in scratch folders, write nothing
  std::string launcherName;  // the program a new patchver.ini names ("vovUdede.exe")
  std::vector<std::string> playerFiles;  // patterns of the files the game rewrites itself
  std::size_t keepRecords = kDefaultKeptRecords;  // the newest install records kept; 0 keeps all
};

// Makes the release (or, with dryRun, only its plan). Deleted files, and old deltas that cannot
// be removed, reach the listener as warnings; an interrupted release in the tree is finished
// first. On failure the served tree is as it was.
Outcome<ReleasePlan> Release(const ReleaseRequest& request, IPublisherListener& listener);

}  // namespace publisher
