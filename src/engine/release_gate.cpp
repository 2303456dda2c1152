#include "engine/release_gate.h"

#include <charconv>

namespace engine {

ReleaseVerdict JudgeRelease(const std::optional<std::string>& text, const ReleaseRules& rules,
                            signing::Manifest& manifest) {
  manifest = {};
  if (rules.key.IsMalformed()) return ReleaseVerdict::kKeyMalformed;
  signing::Manifest read;
  if (!text || !rules.key.Key() ||
      signing::VerifyManifest(*text, *rules.key.Key(), read) != signing::ManifestCheck::kValid) {
    return ReleaseVerdict::kNotSigned;
  }
  ReleaseVerdict verdict = ReleaseVerdict::kAccepted;
  if (read.channel != rules.channel) verdict = ReleaseVerdict::kOtherChannel;
  else if (read.signedAt < rules.acceptedSince) verdict = ReleaseVerdict::kOutdated;
  manifest = std::move(read);  // a refused one too: its channel names the refusal
  return verdict;
}

std::string RefusalText(ReleaseVerdict verdict, const signing::Manifest& refused, std::string_view channel) {
  switch (verdict) {
    case ReleaseVerdict::kKeyMalformed:
      return "the publisher key this program was built with is not a key; every release is refused at";
    case ReleaseVerdict::kNotSigned: return "no release signed by the publisher's key at";
    case ReleaseVerdict::kOtherChannel:
      return "a release for the channel \"" + refused.channel + "\" (this program follows \"" +
             std::string(channel) + "\") at";
    case ReleaseVerdict::kOutdated: return "a release signed before the one accepted earlier at";
    case ReleaseVerdict::kAccepted: break;
  }
  return {};
}

std::int64_t ReadAcceptedTime(const platform::Path& file) {
  const auto text = platform::ReadWholeFile(file);
  std::int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

bool WriteAcceptedTime(const platform::Path& file, std::int64_t signedAt) {
  return platform::WriteFileReplacing(file, std::to_string(signedAt));
}

}  // namespace engine
