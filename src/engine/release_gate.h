// The rules every signed manifest (release.sig) must pass before anything it lists is used, for a
// patch session and for the region list alike: signed by the publisher's key, for the channel
// this program follows, and not signed before the newest manifest this install accepted (an
// older one is a replay of a superseded release). A publisher who withdraws a release re-signs
// the tree switched back to, so that its time is the newest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "signing/publisher_key.h"
#include "signing/release_manifest.h"

namespace engine {

// The signing time of the newest manifest whose release a session took in full.
inline constexpr char16_t kAcceptedTimeFile[] = u"release.time";

enum class ReleaseVerdict {
  kAccepted,
  kKeyMalformed,  // the program's key is no key: every release is refused
  kNotSigned,     // missing, malformed, or not signed by the key
  kOtherChannel,  // signed for another channel's launchers
  kOutdated,      // signed before the newest manifest this install accepted
};

struct ReleaseRules {
  const signing::PublisherKey& key;  // checks something (Checks() is true)
  std::string_view channel;
  std::int64_t acceptedSince = 0;  // signing time of the newest manifest accepted so far
};

// The verdict on a fetched manifest's text (nullopt: it could not be fetched). The manifest is
// filled when its signature holds (a refused one names its channel); use it only when accepted.
ReleaseVerdict JudgeRelease(const std::optional<std::string>& text, const ReleaseRules& rules,
                            signing::Manifest& manifest);
// What a refusal means, for a failure text ("a release signed for another channel at").
std::string RefusalText(ReleaseVerdict verdict, const signing::Manifest& refused, std::string_view channel);

// The signing time kept in a file of the game folder; 0 when there is none.
std::int64_t ReadAcceptedTime(const platform::Path& file);
bool WriteAcceptedTime(const platform::Path& file, std::int64_t signedAt);

}  // namespace engine
