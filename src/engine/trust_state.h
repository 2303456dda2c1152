// What a game folder remembers of the publisher's trust. release.trust holds the newest root of
// trust this install accepted (its body, without signatures) and, for each release key, the
// signing times of the newest release.sig and release.fresh taken under it; the session writes
// it. The region list keeps its own times in patchone2.trust, the same format without a root.
// Launchers built before the root of trust kept one bare signing time in release.time (and
// patchone2.time); it is read only while there is no trust file, and belongs to the keys that
// first vouch for this install under the root (see ServerTrust).
//
// Crash story: a write replaces the whole file by renaming a flushed copy over it, so a kill
// leaves the old state or the new one, never a mix, and at most a temporary beside it that the
// next session removes. A state that cannot be read counts as none: the walk starts again from
// the built-in keys and the times from nothing, which can cost the install its guard against a
// replayed release, never its updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "signing/root_record.h"
#include "signing/trust_policy.h"

namespace engine {

inline constexpr char16_t kTrustStateFile[] = u"release.trust";
inline constexpr char16_t kLegacyAcceptedTimeFile[] = u"release.time";

struct TrustState {
  std::optional<signing::RootRecord> root;  // none: the walk starts from the built-in keys
  signing::AcceptedTimes accepted;
  // A time remembered by a launcher that predates the root of trust, whose key it did not keep.
  std::optional<std::int64_t> legacyTime;

  bool operator==(const TrustState&) const = default;
};

// The file's text (the legacy time is not written: once a trust file exists it is not needed).
std::string FormatTrustState(const TrustState& state);
std::optional<TrustState> ParseTrustState(std::string_view text);

// The state in `file`; without a readable one, none but the bare time of `legacyFile`, if any. A
// bare time more than `skew` seconds after its file was last written counts as that moment.
TrustState ReadTrustState(const platform::Path& file, const platform::Path& legacyFile, std::int64_t skew);
// Replaces the file (see the crash story); false when it cannot be written.
bool WriteTrustState(const platform::Path& file, const TrustState& state);

}  // namespace engine
