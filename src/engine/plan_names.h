// The names an update is about to write, judged before anything is fetched: every file the
// record in use lists and every part and delta the delta index offers for them must have a name
// that every player's system holds, and no two of them may be one file on Windows. What a server
// lists otherwise would be lost on Windows with the update counted done, or would fail on every
// run. A refusal is a failure that names the file and the rule. Internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "platform/failure.h"

namespace engine {

// The items of every record for `version`. Leading separators collapse into the game folder, as
// they always have; items of size 0 are never written, so they collide with nothing.
std::optional<platform::Failure> JudgeRecordNames(const PatchInfoFile& info, std::uint32_t version);

// The parts and delta files that the index lists for these items of the plan (UTF-8 names).
std::optional<platform::Failure> JudgeDeltaNames(const delta::DeltaIndex& index, const std::vector<std::string>& planItems);

}  // namespace engine
