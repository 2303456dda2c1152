// Signed releases: with the publisher's key, a session starts by fetching the signed manifest
// (release.sig) and uses no fetched file that differs from it. Without a key nothing here runs.
#include <charconv>

#include "engine/session_impl.h"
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

void PatchSession::Impl::RefuseRelease(unsigned id) {
  Error(id);
  SetFinished(1);
}

bool PatchSession::Impl::AcceptSignedRelease() {
  if (!publisherKey) return true;
  const platform::Path local = LocalPath(kManifestFile);
  const bool fetched = FetchSmallFile(kManifestFile, local);
  const auto text = fetched ? platform::ReadWholeFile(local) : std::nullopt;
  platform::DeleteFile(local);
  signing::Manifest signedManifest;
  if (!text || signing::VerifyManifest(*text, *publisherKey, signedManifest) != signing::ManifestCheck::kValid) {
    RefuseRelease(kErrorReleaseNotSigned);
    return false;
  }
  const platform::Path acceptedFile = LocalPath(kAcceptedTimeFile);
  if (signedManifest.signedAt < ReadAcceptedTime(acceptedFile)) {
    RefuseRelease(kErrorReleaseOutdated);
    return false;
  }
  platform::WriteFileReplacing(acceptedFile, std::to_string(signedManifest.signedAt));
  manifest = std::move(signedManifest);
  return true;
}

bool PatchSession::Impl::CheckSignedFile(std::u16string_view name, const platform::Path& local) {
  if (!publisherKey) return true;
  if (manifest && signing::FileMatches(*manifest, platform::WideToUtf8(name), local)) return true;
  // Never used: removed so that the next run fetches it again from its start.
  platform::MakeWritable(local);
  platform::DeleteFile(local);
  RefuseRelease(kErrorReleaseFileChanged);
  return false;
}

bool PatchSession::Impl::CheckSignedPlan() {
  for (const auto& item : plan) {
    const std::u16string name = item->WideName();
    const platform::Path temporary = LocalPath(name + u".p");
    // A file installed by an interrupted earlier run was checked then; its temporary is gone.
    if (item->size == 0 || !platform::FileExists(temporary)) continue;
    if (!CheckSignedFile(name, temporary)) {
      DeletePlanTemporaries();  // nothing of a refused release stays in the game folder
      return false;
    }
  }
  return true;
}

void PatchSession::Impl::DeletePlanTemporaries() {
  for (const auto& item : plan) {
    const platform::Path temporary = LocalPath(item->WideName() + u".p");
    platform::MakeWritable(temporary);
    platform::DeleteFile(temporary);
  }
}

}  // namespace engine
