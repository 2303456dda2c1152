// The content store of a release: the new game's installed state as objects named by their hash
// (each file and each data pack entry cut into pieces at points its bytes choose, each piece an
// object, compressed) and the install record of the new version that lists them.
//   How it survives a kill: new objects and the record are made in the release's staging folder
// and move into the tree under its journal, objects before the record and the record before the
// lists; a record no longer kept leaves under the same journal. Objects that no kept record names
// are removed only once the commit is complete, as old deltas are: a kill before then leaves
// them, and the next release removes them. An object in the tree is never rewritten: its name is
// its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/release_plan.h"
#include "publisher/release_staging.h"
#include "publisher/release_writer.h"

namespace publisher {

struct StoreRequest {
  platform::Path newGame;
  std::uint32_t version = 0;
  std::vector<std::string> playerFiles;  // patterns of the files the game rewrites itself
  std::size_t keepRecords = 0;           // the newest records kept, the new one included; 0: all
};

// Reads the new game, stages its objects that the tree lacks and its record (unless the tree has
// that record already) and the removal of records beyond the kept ones, and says what the store
// gains and which objects no kept record names. Without staging (a dry run) the objects are only
// weighed. Reports the "storing" phase. Throws PublishError, naming the file, on a name a player
// would refuse, on a file it cannot read and on a kept record of the tree it cannot read.
StorePlan StageStore(const platform::Path& server, const StoreRequest& request, StagedRelease* staging,
                     IPublisherListener& listener);

// Removes the objects once the commit is complete; returns those that could not be removed.
std::vector<std::string> RemoveOldObjects(const platform::Path& server, const std::vector<std::string>& names);

}  // namespace publisher
