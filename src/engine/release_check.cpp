// Signed releases: with the publisher's key, a session starts by fetching the signed manifest
// (release.sig) and uses no fetched file that differs from it. Without a key nothing here runs.
#include "engine/release_check.h"

#include "engine/release_gate.h"
#include "names/item_name.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char16_t kManifestFile[] = u"release.sig";

// A publish puts the small lists in place one after the other and the manifest that covers them
// last: a session that read the manifest just before that switch finds a list it does not cover.
// It waits for the next manifest this long before taking the list for a changed one.
constexpr int kManifestWaits = 20;
constexpr std::uint32_t kManifestWaitMs = 250;

// The lists read right after the manifest, on the session's thread, before anything is planned.
bool IsSwitchingList(std::u16string_view name) { return name == u"patchver.ini" || name == u"patchinfo.pfo"; }

unsigned ErrorOf(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::kKeyMalformed: return kErrorPublisherKeyInvalid;
    case ReleaseVerdict::kOtherChannel: return kErrorReleaseOtherChannel;
    case ReleaseVerdict::kOutdated: return kErrorReleaseOutdated;
    default: return kErrorReleaseNotSigned;
  }
}

}  // namespace

ReleaseCheck::~ReleaseCheck() {
  if (manifest_) run_.http().SetFileTap(nullptr);
}

void ReleaseCheck::Refuse(unsigned id, platform::Failure failure) {
  run_.Fail(std::move(failure));
  run_.Decide(SessionResult::kFailed);
  run_.Error(id);
  run_.Finish();
}

bool ReleaseCheck::Accept() {
  const signing::PublisherKey& key = run_.config().publisherKey;
  if (!key.Checks()) return true;
  std::optional<std::string> text;
  if (!key.IsMalformed()) {  // a program that can check nothing fetches nothing
    const platform::Path local = run_.LocalPath(kManifestFile);
    // A server without the manifest is not signed: asking again will not make it so.
    if (run_.FetchSmallFile(kManifestFile, local, {.refusalIsFinal = true})) text = platform::ReadWholeFile(local);
    platform::EraseFile(local);
  }
  const ReleaseRules rules{key, run_.config().releaseChannel, ReadAcceptedTime(run_.LocalPath(kAcceptedTimeFile))};
  signing::Manifest manifest;
  const ReleaseVerdict verdict = JudgeRelease(text, rules, manifest);
  if (verdict != ReleaseVerdict::kAccepted) {
    Refuse(ErrorOf(verdict), {RefusalText(verdict, manifest, rules.channel),
                              platform::WideToUtf8(run_.ServerUrl(kManifestFile)), "", {}});
    return false;
  }
  manifest_ = std::move(manifest);
  run_.http().SetFileTap(&digests_);  // each downloaded file is hashed as it arrives
  return true;
}

// Written only now: a player who merely met a release that was then withdrawn (and so never
// took it in full) is not held to its time.
void ReleaseCheck::RecordAccepted() {
  if (!manifest_) return;
  const platform::Path file = run_.LocalPath(kAcceptedTimeFile);
  if (!WriteAcceptedTime(file, manifest_->signedAt)) {
    run_.Fail({"cannot record the accepted release in", run_.Shown(file), "", platform::LastSystemError()});
  }
}

bool ReleaseCheck::CheckFile(std::u16string_view name, const platform::Path& local) {
  if (!run_.config().publisherKey.Checks()) return true;
  if (manifest_ && Matches(platform::WideToUtf8(name), local)) return true;
  if (manifest_ && IsSwitchingList(name) && AdoptNewerManifest(name, local)) return true;
  // Never used: removed so that the next run fetches it again from its start.
  platform::MakeWritable(local);
  platform::EraseFile(local);
  Refuse(kErrorReleaseFileChanged, {"a downloaded file that differs from the signed release:",
                                    platform::WideToUtf8(name), "", {}});
  return false;
}

// A newer manifest, signed by the publisher for this channel, that covers the list as fetched
// replaces the one of the start: what was checked before it (the manifest's own lists) was signed
// too, and nothing has been planned yet.
bool ReleaseCheck::AdoptNewerManifest(std::u16string_view name, const platform::Path& local) {
  const ReleaseRules rules{run_.config().publisherKey, run_.config().releaseChannel, manifest_->signedAt};
  const platform::Path fetched = run_.LocalPath(std::u16string(kManifestFile) + u".next");
  for (int wait = 0; wait < kManifestWaits && !run_.IsFinished(); ++wait) {
    std::optional<std::string> text;
    if (run_.FetchSmallFile(kManifestFile, fetched, {.refusalIsFinal = true})) text = platform::ReadWholeFile(fetched);
    platform::EraseFile(fetched);
    signing::Manifest next;
    if (JudgeRelease(text, rules, next) == ReleaseVerdict::kAccepted && next.signedAt > manifest_->signedAt) {
      if (!signing::FileMatches(next, platform::WideToUtf8(name), local)) return false;
      manifest_ = std::move(next);
      return true;
    }
    run_.PauseUnlessFinished(kManifestWaitMs);
  }
  return false;
}

bool ReleaseCheck::Covers(std::u16string_view name, const platform::Path& local) const {
  if (!run_.config().publisherKey.Checks()) return true;
  return manifest_ && Matches(platform::WideToUtf8(name), local);
}

bool ReleaseCheck::Matches(const std::string& name, const platform::Path& local) const {
  if (const std::optional<signing::FileDigest> digest = digests_.Of(local)) {
    return signing::DigestMatches(*manifest_, name, *digest);
  }
  return signing::FileMatches(*manifest_, name, local);  // fetched by an earlier run, or changed since
}

bool ReleaseCheck::CheckPlan(const std::vector<std::unique_ptr<PatchItem>>& plan,
                             const std::set<const PatchItem*>& fromDeltas) {
  for (const auto& item : plan) {
    const std::u16string name = item->WideName();
    if (item->size == 0 || fromDeltas.contains(item.get())) continue;  // never fetched whole
    const platform::Path temporary = run_.LocalPath(name + u".p");
    // Installed by an earlier run: only an archive left to unpack is used again.
    const bool leftArchive =
        !platform::FileExists(temporary) && names::KindOfItem(std::u16string_view(name)) == names::ItemKind::kArchive;
    const platform::Path used = leftArchive ? run_.LocalPath(name) : temporary;
    if (!platform::FileExists(used)) continue;
    if (!CheckFile(name, used)) {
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
    platform::EraseFile(temporary);
  }
}

}  // namespace engine
