// The versions of a release: what the server tree publishes, the new version, and the earlier
// games the publisher kept with the version each holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch_info.h"
#include "platform/files.h"

namespace publisher {

// A published game the publisher kept, to compare with and to make deltas from.
struct EarlierGame {
  platform::Path root;
  std::uint32_t version = 0;
};

// The tree's patchinfo.pfo; no records when it has none. Throws PublishError when it is damaged.
engine::PatchInfoFile LoadPublished(const platform::Path& server);

// The new version: `versionText` ("a,b,c,d" or decimal), or when empty the new game's
// curpatchinfo.dat. Throws PublishError unless it is higher than every published version.
std::uint32_t NewVersion(const std::string& versionText, const std::string& newGame,
                         const engine::PatchInfoFile& published);

// Every old game (UTF-8 paths as given) with its version, the previous release first. One game
// is the previous release; of several, each names its version in curpatchinfo.dat, one is the
// previous release and the others are published versions. Throws PublishError.
std::vector<EarlierGame> EarlierGames(const std::vector<std::string>& oldGames, const engine::PatchInfoFile& published,
                                      std::uint32_t newVersion);

}  // namespace publisher
