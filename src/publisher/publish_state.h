// What a remote origin holds, as the last publish left it: every file it published with its size
// and hash, and the files the lists no longer name with the time they left them. Kept on the
// remote itself (.publish-state), so that any machine that publishes there, or a run after an
// interrupted one, knows what players may still be fetching.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signing/release_manifest.h"

namespace publisher {

inline constexpr std::string_view kPublishStateName = ".publish-state";

struct PublishState {
  std::map<std::string, signing::FileDigest> files;  // published, by name
  std::map<std::string, std::int64_t> retired;        // left the lists at (seconds since 1970)
};

std::string FormatPublishState(const PublishState& state);
// nullopt for a text that is not a state written by FormatPublishState.
std::optional<PublishState> ParsePublishState(std::string_view text);

// The state after publishing `tree` at `now`: the tree's files; the files the last publish left
// that the tree no longer holds retire at `now` (or keep the time they first retired); a retired
// file that is back in the tree is no longer retired. `expired` gets the retired files whose
// grace of `keepOldSeconds` is over: the ones to remove, left out of the new state.
PublishState NextPublishState(const PublishState& previous, const std::map<std::string, signing::FileDigest>& tree,
                              std::int64_t now, std::int64_t keepOldSeconds, std::vector<std::string>& expired);

// A duration as the command line gives it: a number with s, m, h or d ("90s", "12h", "7d"), or 0.
std::optional<std::int64_t> ParseDurationSeconds(std::string_view text);

}  // namespace publisher
