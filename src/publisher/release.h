// A release: the next patch from two game trees, written into a patch server tree. Compares the
// published game with the new one, writes the changed files (zlib streams, or plain where that is
// not smaller, and one zip of the changed data pack entries) and their deltas, and extends
// patchinfo.pfo so that a player on any published version reaches the new one in one update.
// Nothing of the served tree changes until every file is made (and signed) in its staging folder
// (release_staging.h tells how a run that is killed is finished by the next).
#pragma once

#include <string>
#include <vector>

#include "publisher/outcome.h"
#include "publisher/publisher_listener.h"
#include "publisher/release_plan.h"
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

// Makes the release (or, with dryRun, only its plan). Deleted files, and old deltas that cannot
// be removed, reach the listener as warnings; an interrupted release in the tree is finished
// first. On failure the served tree is as it was.
Outcome<ReleasePlan> Release(const ReleaseRequest& request, IPublisherListener& listener);

}  // namespace publisher
