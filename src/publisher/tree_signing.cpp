/*
 * Signs, refreshes and checks a patch server tree on disk; each public entry runs its work through
 * Guarded and returns an Outcome. Signing and refreshing read the secret key first, hold the tree
 * through HoldAndRecover, and refuse targets that are symbolic links before anything is written.
 * Sign stages the manifest and the freshness record and commits them together, while Refresh
 * rewrites only the freshness record, and only over a manifest this key signed. Checking runs the
 * launchers' own trust check, engine::CheckServer, against TreeRecords, which reads records
 * straight from the tree, and then adds per-file problems and time warnings.
 */
#include "publisher/tree_signing.h"

#include <ctime>
#include <optional>

#include "engine/server_trust.h"
#include "platform/path_text.h"
#include "publisher/key_files.h"
#include "publisher/publish_error.h"
#include "publisher/release_staging.h"
#include "publisher/tree_manifest.h"

namespace publisher {
namespace {

// Seven days in seconds (604800); WarnOfTimes warns when an accepted freshness record expires
// sooner than this.
constexpr std::int64_t kExpiryWarning = 7 * 24 * 3600;

// Wall-clock seconds, used both as the check's current time and for the warnings.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Only a link is refused; a missing target passes, so a first signing can create the file.
void CheckWritable(const platform::Path& target) {
  if (platform::KindOf(target) == platform::EntryKind::kLink) {
    throw PublishError(platform::PathToUtf8(target) + ": a symbolic link; sign does not write through links");
  }
}

// The key and times are read before the tree is held, so a bad key file fails first. Both targets
// are checked before SignTree runs, so nothing is staged when either is a link. SignTree fills
// signedTree.manifest, and verifying the freshness bytes it produced fills signedTree.freshness.
// The two records are staged and committed together, and the hold ends when held leaves scope
// after the commit.
SignedTree Sign(const SigningRequest& request, const platform::Path& root, IPublisherListener& listener) {
  const signing::SecretKey key = ReadSecretKey(request.keyFile);
  const SigningTimes times{SigningTime(request.signedAt), request.expiresAfter};
  const auto held = HoldAndRecover(root, listener);
  SignedTree signedTree{root / signing::kManifestName, {}, {}, signing::KeyText(signing::PublicKeyOf(key))};
  CheckWritable(signedTree.manifestFile);
  CheckWritable(root / signing::kFreshnessName);
  const SignedRecords records = SignTree(root, ServedFiles(root), key, request.channel, times, signedTree.manifest);
  signing::VerifyFreshness(records.freshness, signing::PublicKeyOf(key), signedTree.freshness);
  StagedRelease staging(root);
  staging.StageBytes(signing::kManifestName, records.manifest);
  staging.StageBytes(signing::kFreshnessName, records.freshness);
  staging.Commit();
  return signedTree;
}

// The current freshness record's signing time when this key signed it.
std::optional<std::int64_t> FreshnessSignedAt(const platform::Path& root, const signing::PublicKey& key) {
  // Gives nullopt when the file is absent, unreadable or not valid under this key, so a record
  // from another key never blocks a refresh.
  const auto text = platform::ReadWholeFile(root / signing::kFreshnessName);
  signing::Freshness freshness;
  if (!text || signing::VerifyFreshness(*text, key, freshness) != signing::RecordCheck::kValid) return std::nullopt;
  return freshness.signedAt;
}

// Needs a manifest valid under this key; the new freshness record is signed over those exact
// manifest bytes. It replaces the file in place with WriteFileReplacing rather than staging, and
// the returned record is decoded by verifying the text just written.
signing::Freshness Refresh(const SigningRequest& request, const platform::Path& root, IPublisherListener& listener) {
  const signing::SecretKey key = ReadSecretKey(request.keyFile);
  const signing::PublicKey publicKey = signing::PublicKeyOf(key);
  const SigningTimes times{SigningTime(request.signedAt), request.expiresAfter};
  const auto held = HoldAndRecover(root, listener);
  const auto manifest = platform::ReadWholeFile(root / signing::kManifestName);
  signing::Manifest read;
  if (!manifest || signing::VerifyManifest(*manifest, publicKey, read) != signing::RecordCheck::kValid) {
    throw PublishError(std::string(signing::kManifestName) + ": missing or not signed by this key; sign the tree "
                       "(patchctl sign) instead");
  }
  CheckReleaseKeyOfRoot(root, publicKey);
  const auto previous = FreshnessSignedAt(root, publicKey);
  // An equal time passes; for example a previous 1000 against a new 900 throws.
  if (previous && *previous > times.signedAt) {
    throw PublishError(std::string(signing::kFreshnessName) + " was signed at " + std::to_string(*previous) +
                       ", later than this signing time (" + std::to_string(times.signedAt) +
                       "): launchers that saw it would refuse the new one; set the clock right");
  }
  const platform::Path target = root / signing::kFreshnessName;
  CheckWritable(target);
  const std::string text = SignFreshnessOf(*manifest, key, times);
  if (!platform::WriteFileReplacing(target, text)) throw PublishError(platform::PathToUtf8(target) + ": cannot be written");
  signing::Freshness freshness;
  signing::VerifyFreshness(text, publicKey, freshness);
  return freshness;
}

// The records of a tree on disk, as launchers fetch them from it.
class TreeRecords : public engine::IRecordSource {
 public:
  explicit TreeRecords(platform::Path root) : root_(std::move(root)) {}
  // A missing file is reported as kAbsent, which is kept apart from kFailed for an unreadable file
  // or one over maxBytes; text is assigned only on kText.
  Fetched Fetch(std::string_view name, std::size_t maxBytes, std::string& text) override {
    const platform::Path file = PathOf(name);
    if (platform::KindOf(file) == platform::EntryKind::kMissing) return Fetched::kAbsent;
    auto read = platform::ReadWholeFile(file);
    if (!read || read->size() > maxBytes) return Fetched::kFailed;
    text = std::move(*read);
    return Fetched::kText;
  }
  std::string Where(std::string_view name) const override { return platform::PathToUtf8(PathOf(name)); }

 private:
  // The record name arrives as UTF-8 and is joined under the tree root.
  platform::Path PathOf(std::string_view name) const { return root_ / platform::PathFromUtf8(std::string(name)); }
  platform::Path root_;
};

// Files a launcher fetches that the manifest leaves out, and signed files that changed since.
void AddFileProblems(const platform::Path& root, const signing::Manifest& manifest, const TreeFiles& files,
                     std::vector<std::string>& problems) {
  // Two passes: served files the manifest lacks, then manifest entries whose served file on disk
  // no longer matches.
  for (const std::string& name : files.names) {
    if (!manifest.Find(name)) problems.push_back(name + ": not in the manifest");
  }
  for (const signing::ManifestFile& file : manifest.files) {
    if (!signing::FileMatches(manifest, file.name, ServedPath(root, file.name))) {
      problems.push_back(file.name + ": differs from the signed size or hash");
    }
  }
}

// The manifest's own problem when launchers cannot read it as signed; none when its signature held.
std::optional<std::string> ManifestProblem(const platform::Path& root, const engine::ServerTrust& trust,
                                           const signing::TrustAnchor& anchor) {
  using engine::ReleaseVerdict;
  // These four verdicts end the check with the engine's own refusal text; kNotSigned gets the
  // finer diagnosis below, and any other verdict gives nullopt so ReleaseProblems goes on.
  const ReleaseVerdict verdict = trust.release.verdict;
  if (verdict == ReleaseVerdict::kKeyMalformed || verdict == ReleaseVerdict::kRootRefused ||
      verdict == ReleaseVerdict::kRootUnfinished || verdict == ReleaseVerdict::kUnreachable) {
    return trust.refusal + " " + trust.record;
  }
  if (verdict != ReleaseVerdict::kNotSigned) return std::nullopt;
  const std::string name = signing::kManifestName;
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  if (!text) return name + ": missing";
  // The anchor's own release key when it has one, otherwise every release key of the root in the
  // trust state.
  const std::vector<signing::PublicKey> keys =
      anchor.ReleaseKey() ? std::vector{*anchor.ReleaseKey()} : trust.state.root->releaseKeys;
  for (const signing::PublicKey& key : keys) {
    signing::Manifest read;
    // A manifest that any candidate key finds malformed is reported as malformed; otherwise it is
    // reported as unsigned.
    if (signing::VerifyManifest(*text, key, read) == signing::RecordCheck::kMalformed) return name + ": malformed";
  }
  return name + (anchor.ReleaseKey() ? ": not signed by this key" : ": not signed by a release key of the root of trust");
}

// Called only for unaccepted trust; a manifest for another channel gets a message naming both
// channels.
std::string TimeProblem(const engine::ServerTrust& trust, const std::string& channel) {
  if (trust.release.verdict == engine::ReleaseVerdict::kOtherChannel) {
    return "signed for the channel " + trust.release.manifest.channel + ": launchers of " + channel + " refuse it";
  }
  return trust.refusal + " " + trust.record;
}

// Only warns and never adds a problem; for example, expires - now = 172800 gives a warning of 48
// hours, the division truncating.
void WarnOfTimes(const engine::ServerTrust& trust, IPublisherListener& listener) {
  const std::int64_t now = Now();
  if (trust.release.manifest.signedAt > now) {
    listener.OnWarning(std::string(signing::kManifestName) + " carries a signing time in the future (" +
                       std::to_string(trust.release.manifest.signedAt) +
                       "): is this machine's clock or the signer's wrong?");
  }
  const std::int64_t expires = trust.release.freshness.expires;
  if (trust.Accepted() && expires - now < kExpiryWarning) {
    listener.OnWarning(std::string(signing::kFreshnessName) + " expires at " + std::to_string(expires) + ", in " +
                       std::to_string((expires - now) / 3600) + " hours: patchctl refresh signs a new one");
  }
}

// A default TrustState means no trust state from earlier runs is used; the clock skew is the
// signing library's default.
std::vector<std::string> ReleaseProblems(const platform::Path& root, const signing::TrustAnchor& anchor,
                                         const std::string& channel, IPublisherListener& listener) {
  TreeRecords source(root);
  const engine::ServerTrust trust =
      engine::CheckServer(source, {anchor, channel, Now(), signing::kDefaultClockSkew}, engine::TrustState{});
  // A manifest problem is returned alone, since file and version checks need a readable signed
  // manifest.
  if (const auto unsigned_ = ManifestProblem(root, trust, anchor)) return {*unsigned_};
  const signing::Manifest& manifest = trust.release.manifest;
  const TreeFiles files = FilesToSign(root, ServedFiles(root));
  // The tree's own problems from FilesToSign come first.
  std::vector<std::string> problems = files.problems;
  AddFileProblems(root, manifest, files, problems);
  if (manifest.version != files.version) problems.push_back("the manifest names another newest version");
  if (!trust.Accepted()) problems.push_back(TimeProblem(trust, channel));
  // Warnings go to the listener even when problems were found.
  WarnOfTimes(trust, listener);
  return problems;
}

}  // namespace

Outcome<std::string> MakeKeyPair(const std::string& keyFile) {
  return Guarded([&] { return WriteNewKeyPair(keyFile); });
}

Outcome<SignedTree> SignServerTree(const SigningRequest& request, const platform::Path& root,
                                   IPublisherListener& listener) {
  return Guarded([&] { return Sign(request, root, listener); });
}

Outcome<signing::Freshness> RefreshServerTree(const SigningRequest& request, const platform::Path& root,
                                              IPublisherListener& listener) {
  return Guarded([&] { return Refresh(request, root, listener); });
}

Outcome<std::vector<std::string>> VerifyServerTree(const platform::Path& root, const signing::TrustAnchor& anchor,
                                                   const std::string& channel, IPublisherListener& listener) {
  return Guarded([&] {
    // The hold and recovery come before the check, so a release interrupted in the tree is
    // finished first and the check sees the finished tree; the hold ends when the lambda returns.
    const auto held = HoldAndRecover(root, listener);
    return ReleaseProblems(root, anchor, channel, listener);
  });
}

}  // namespace publisher
