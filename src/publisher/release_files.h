// The patch files of a release: each changed plain file as NAME.z (a zlib stream) or as it is
// where that is not smaller, and the changed pack entries as one zip whose entries lie under
// datas/. Made into the staging folder, or only weighed for a dry run.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/publisher_listener.h"
#include "publisher/release_plan.h"
#include "publisher/release_staging.h"
#include "publisher/tree_diff.h"

namespace publisher {

// The patch files, the plain files in the order of diff.files and then the archive `zipName`,
// staged (without staging, their sizes only). Reports the "compressing" phase. Throws PublishError.
std::vector<PatchFile> MakeFiles(const platform::Path& newGame, const TreeDiff& diff, const std::string& zipName,
                                 StagedRelease* staging, IPublisherListener& listener);

}  // namespace publisher
