// The signed manifest (release.sig) of a patch server tree: every file a launcher fetches from it,
// with what a launcher would refuse or fail on among them, and the signature over their sizes and
// hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/release_checks.h"
#include "signing/release_manifest.h"

namespace publisher {

struct TreeFiles {
  std::vector<std::string> names;     // as a launcher fetches them, UTF-8, each once
  std::uint32_t version = 0;          // the newest version patchinfo.pfo lists
  std::vector<std::string> problems;  // what a launcher would refuse or fail on
};

// Every file a launcher fetches from the tree at root, read where `where` shows them, and what is
// wrong with them. Throws PublishError when patchver.ini or patchinfo.pfo is missing or damaged.
TreeFiles FilesToSign(const platform::Path& root, const TreeLookup& where);

// The signed text of release.sig, for the launchers of the channel, of the tree at root as `where`
// shows its files (a release signs its staged files before any moves in); `manifest` gets what
// was signed. Throws PublishError, writing nothing, when a launcher would refuse or fail on the
// tree, or when the tree's release.sig was signed later than this clock.
std::string SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                     const std::string& channel, signing::Manifest& manifest);

// Where a launcher reads each file of the tree: the served files.
TreeLookup ServedFiles(const platform::Path& root);

}  // namespace publisher
