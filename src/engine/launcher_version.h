// The launcher's own version: a build value (AUTOPATCH_LAUNCHER_VERSION) recorded in the
// executable as a tagged text, so that the publisher's tool reads it from the file without running
// it, and the running launcher reports exactly the value its file carries. A launcher offered by
// patchver.ini must carry the version patchver.ini names, or it downloads itself on every start.
#pragma once

#include <optional>
#include <string_view>

#include "engine/version_four.h"

namespace engine {

// The version this program carries.
VersionFour LocalPatcherVersion();

// A version written strictly "a,b,c,d" (each 0..255, decimal digits only); nullopt otherwise.
std::optional<VersionFour> ParseExactVersion(std::string_view text);

// The version recorded in an executable's bytes; nullopt when none is, or records disagree.
std::optional<VersionFour> FindLauncherVersion(std::string_view executable);

}  // namespace engine
