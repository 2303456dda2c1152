// Signed releases: with the publisher's keys, a session starts by walking the root of trust and
// judging the signed records, and uses no fetched file that differs from the manifest. Without
// keys nothing here runs.
#include "engine/release_check.h"

#include <ctime>

#include "engine/release_gate.h"
#include "names/item_name.h"
#include "platform/text.h"

namespace engine {
namespace {

// Every record is fetched into this file of the game folder and read from it.
constexpr char16_t kRecordScratch[] = u"release.record.p";
// A file's copy under its hash is fetched here, and takes the file's place once it matches.
constexpr char16_t kHashCopyScratch[] = u"release.copy.p";

// The lists read right after the manifest, on the session's thread, before anything is planned.
bool IsSwitchingList(std::u16string_view name) { return name == u"patchver.ini" || name == u"patchinfo.pfo"; }

unsigned ErrorOf(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::kKeyMalformed: return kErrorPublisherKeyInvalid;
    case ReleaseVerdict::kUnreachable: return kErrorBadPatchInfo;
    case ReleaseVerdict::kRootRefused: return kErrorRootRefused;
    case ReleaseVerdict::kRootUnfinished: return kErrorRootUnfinished;
    case ReleaseVerdict::kOtherChannel: return kErrorReleaseOtherChannel;
    case ReleaseVerdict::kFromFuture: return kErrorReleaseFromFuture;
    case ReleaseVerdict::kOutdated: return kErrorReleaseOutdated;
    case ReleaseVerdict::kExpired: return kErrorReleaseExpired;
    default: return kErrorReleaseNotSigned;
  }
}

// The session's patch server as the source of the records. A server without release.sig is not
// signed: asking again will not make it so; one without the next root record has no newer root.
class SessionRecords : public IRecordSource {
 public:
  explicit SessionRecords(SessionRun& run) : run_(run) {}

  Fetched Fetch(std::string_view name, std::size_t maxBytes, std::string& text) override {
    const platform::Path local = run_.LocalPath(kRecordScratch);
    const bool isRoot = name.starts_with(signing::kRootFolder);
    // A server holds no newer root, or no copy of a list published before lists had copies.
    const bool mayLack = isRoot || name.starts_with(signing::kHashCopyFolder);
    const SmallFileRules rules{maxBytes, !isRoot, mayLack};
    const bool fetched = run_.FetchSmallFile(platform::Utf8ToWide(name), local, rules);
    const auto read = fetched ? platform::ReadWholeFile(local) : std::nullopt;
    platform::EraseFile(local);
    if (read) {
      text = *read;
      return Fetched::kText;
    }
    return run_.http().LastFailureKind() == net::FailureKind::kRefused ? Fetched::kAbsent : Fetched::kFailed;
  }
  std::string Where(std::string_view name) const override {
    return platform::WideToUtf8(run_.ServerUrl(platform::Utf8ToWide(name)));
  }

 private:
  SessionRun& run_;
};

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

ServerTrust ReleaseCheck::CheckServer(const TrustState& remembered) {
  SessionRecords source(run_);
  const SessionConfig& config = run_.config();
  const TrustRules rules{config.trustAnchor, config.releaseChannel, static_cast<std::int64_t>(std::time(nullptr)),
                         config.clockSkew};
  return engine::CheckServer(source, rules, remembered);
}

bool ReleaseCheck::TriesStandby(const ServerTrust& outcome) const {
  const ReleaseVerdict verdict = outcome.release.verdict;
  const std::u16string& standby = run_.config().standbyHost;
  return (verdict == ReleaseVerdict::kExpired || verdict == ReleaseVerdict::kOutdated) && !standby.empty() &&
         run_.Host() != standby;
}

// What the install remembers goes only forward: the walk never takes an older root, and a failed
// write leaves the state of the last run, which the next walk brings forward again.
void ReleaseCheck::Remember(const TrustState& state) {
  const platform::Path file = run_.LocalPath(kTrustStateFile);
  if (!WriteTrustState(file, state)) {
    run_.Fail({"cannot record what this install trusts in", run_.Shown(file), "", platform::LastSystemError()});
    return;
  }
  platform::EraseFile(run_.LocalPath(kLegacyAcceptedTimeFile));  // its time is in the trust file now
}

bool ReleaseCheck::Accept() {
  if (!run_.config().trustAnchor.Checks()) return true;
  const TrustState remembered =
      ReadTrustState(run_.LocalPath(kTrustStateFile), run_.LocalPath(kLegacyAcceptedTimeFile),
                     run_.config().clockSkew);
  ServerTrust outcome = CheckServer(remembered);
  // A session that meets a publish between the two records, or release.sig half written, waits
  // for them rather than refusing.
  for (int wait = 0; MayBeMidPublish(outcome.release) && wait < kMidPublishWaits && !run_.IsFinished(); ++wait) {
    run_.PauseUnlessFinished(kMidPublishWaitMs);
    outcome = CheckServer(remembered);
  }
  if (TriesStandby(outcome)) {
    run_.UseServer(run_.config().standbyHost, u"");
    outcome = CheckServer(outcome.state);
  }
  if (outcome.state != remembered) Remember(outcome.state);
  if (!outcome.Accepted()) {
    Refuse(ErrorOf(outcome.release.verdict), {outcome.refusal, outcome.record, "", {}});
    return false;
  }
  manifest_ = outcome.release.manifest;
  accepted_ = std::move(outcome);
  run_.http().SetFileTap(&digests_);  // each downloaded file is hashed as it arrives
  return true;
}

// Written only now: a player who merely met a release that was then withdrawn (and so never
// took it in full) is not held to its times.
void ReleaseCheck::RecordAccepted() {
  if (!manifest_) return;
  TrustState state = accepted_.state;
  state.accepted.Raise(accepted_.release.Taken());
  if (state != accepted_.state) Remember(state);
}

bool ReleaseCheck::CheckFile(std::u16string_view name, const platform::Path& local) {
  if (!run_.config().trustAnchor.Checks()) return true;
  if (manifest_ && Matches(platform::WideToUtf8(name), local)) return true;
  if (manifest_ && IsSwitchingList(name) && (TakeHashCopy(name, local) || AdoptNewerManifest(name, local))) {
    return true;
  }
  // Never used: removed so that the next run fetches it again from its start.
  platform::MakeWritable(local);
  platform::EraseFile(local);
  Refuse(kErrorReleaseFileChanged, {"a downloaded file that differs from the signed release:",
                                    platform::WideToUtf8(name), "", {}});
  return false;
}

// A file a publish replaced in place after the manifest was read: the bytes it replaced are served
// under their hash for the players of the release before.
bool ReleaseCheck::MatchesOrCopy(std::u16string_view name, const platform::Path& local) {
  return manifest_ && (Matches(platform::WideToUtf8(name), local) || TakeHashCopy(name, local));
}

bool ReleaseCheck::TakeHashCopy(std::u16string_view name, const platform::Path& local) {
  if (!manifest_) return false;
  const std::string fileName = platform::WideToUtf8(name);
  const signing::ManifestFile* listed = manifest_->Find(fileName);
  if (!listed) return false;
  const platform::Path copy = run_.LocalPath(kHashCopyScratch);
  const SmallFileRules rules{listed->size, true, true};
  const bool taken = run_.FetchSmallFile(platform::Utf8ToWide(signing::HashCopyName(listed->hash)), copy, rules) &&
                     Matches(fileName, copy) && platform::RenameReplacing(copy, local);
  platform::EraseFile(copy);
  return taken;
}

// A newer release, accepted as the one of the start was (under the root of trust it walked, with
// its freshness record), whose manifest covers the list as fetched replaces the one of the start:
// what was checked before it (the manifest's own lists) was signed too, and nothing has been
// planned yet. (A publish puts the small lists in place one after the other and the manifest that
// covers them last: the session waits for that manifest as long as for a publish between records.)
bool ReleaseCheck::AdoptNewerManifest(std::u16string_view name, const platform::Path& local) {
  for (int wait = 0; wait < kMidPublishWaits && !run_.IsFinished(); ++wait) {
    ServerTrust next = CheckServer(accepted_.state);
    if (next.Accepted() && next.release.manifest.signedAt > manifest_->signedAt) {
      if (!signing::FileMatches(next.release.manifest, platform::WideToUtf8(name), local)) return false;
      manifest_ = next.release.manifest;
      accepted_ = std::move(next);
      return true;
    }
    run_.PauseUnlessFinished(kMidPublishWaitMs);
  }
  return false;
}

bool ReleaseCheck::Covers(std::u16string_view name, const platform::Path& local) const {
  if (!run_.config().trustAnchor.Checks()) return true;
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
    if (!MatchesOrCopy(name, used) && !CheckFile(name, used)) {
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
