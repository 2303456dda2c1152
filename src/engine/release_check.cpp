// Signed releases: with the publisher's key, a session starts by fetching the signed manifest
// (release.sig) and uses no fetched file that differs from it. Without a key nothing here runs.
#include "engine/release_check.h"

#include <charconv>

#include "platform/text.h"

namespace engine {
namespace {

constexpr char16_t kManifestFile[] = u"release.sig";
// The signing time of the newest manifest this install accepted: an older one is a replay.
constexpr char16_t kAcceptedTimeFile[] = u"release.time";

std::int64_t ReadAcceptedTime(const platform::Path& path) {
  const auto text = platform::ReadWholeFile(path);
  std::int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

}  // namespace

void ReleaseCheck::Refuse(unsigned id, platform::Failure failure) {
  run_.Fail(std::move(failure));
  run_.Decide(SessionResult::kFailed);
  run_.Error(id);
  run_.Finish();
}

bool ReleaseCheck::Accept() {
  const auto& key = run_.config().publisherKey;
  if (!key) return true;
  const platform::Path local = run_.LocalPath(kManifestFile);
  // A server without the manifest is not signed: asking again will not make it so.
  const bool fetched = run_.FetchSmallFile(kManifestFile, local, {.refusalIsFinal = true});
  const auto text = fetched ? platform::ReadWholeFile(local) : std::nullopt;
  platform::DeleteFile(local);
  signing::Manifest signedManifest;
  if (!text || signing::VerifyManifest(*text, *key, signedManifest) != signing::ManifestCheck::kValid) {
    Refuse(kErrorReleaseNotSigned, {"no release signed by the publisher's key at",
                                    platform::WideToUtf8(run_.ServerUrl(kManifestFile)), "", {}});
    return false;
  }
  const platform::Path acceptedFile = run_.LocalPath(kAcceptedTimeFile);
  if (signedManifest.signedAt < ReadAcceptedTime(acceptedFile)) {
    Refuse(kErrorReleaseOutdated, {"a release signed before the one accepted earlier at",
                                   platform::WideToUtf8(run_.ServerUrl(kManifestFile)), "", {}});
    return false;
  }
  platform::WriteFileReplacing(acceptedFile, std::to_string(signedManifest.signedAt));
  manifest_ = std::move(signedManifest);
  return true;
}

bool ReleaseCheck::CheckFile(std::u16string_view name, const platform::Path& local) {
  if (!run_.config().publisherKey) return true;
  if (manifest_ && signing::FileMatches(*manifest_, platform::WideToUtf8(name), local)) return true;
  // Never used: removed so that the next run fetches it again from its start.
  platform::MakeWritable(local);
  platform::DeleteFile(local);
  Refuse(kErrorReleaseFileChanged, {"a downloaded file that differs from the signed release:",
                                    platform::WideToUtf8(name), "", {}});
  return false;
}

bool ReleaseCheck::CheckPlan(const std::vector<std::unique_ptr<PatchItem>>& plan) {
  for (const auto& item : plan) {
    const std::u16string name = item->WideName();
    const platform::Path temporary = run_.LocalPath(name + u".p");
    // A file installed by an interrupted earlier run was checked then; its temporary is gone.
    if (item->size == 0 || !platform::FileExists(temporary)) continue;
    if (!CheckFile(name, temporary)) {
      DeleteTemporaries(plan);  // nothing of a refused release stays in the game folder
      return false;
    }
  }
  return true;
}

void ReleaseCheck::DeleteTemporaries(const std::vector<std::unique_ptr<PatchItem>>& plan) {
  for (const auto& item : plan) {
    const platform::Path temporary = run_.LocalPath(item->WideName() + u".p");
    platform::MakeWritable(temporary);
    platform::DeleteFile(temporary);
  }
}

}  // namespace engine
