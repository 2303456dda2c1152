#include "engine/server_trust.h"

#include <optional>
#include <vector>

#include "signing/root_record.h"
#include "signing/trust_policy.h"

namespace engine {
namespace {

constexpr std::size_t kMaxManifestFetch = 16u << 20;

std::string RootRefusal(signing::RootVerdict verdict) {
  switch (verdict) {
    case signing::RootVerdict::kOtherVersion: return "a root record that carries another version than its name at";
    case signing::RootVerdict::kTooFewPrevious:
      return "a root record signed by too few root keys of the version before it at";
    case signing::RootVerdict::kTooFewOwn: return "a root record signed by too few of its own root keys at";
    default: return "a root record that does not hold at";
  }
}

// The walk from the remembered root (or from nothing) to the newest one the server holds.
class RootWalk {
 public:
  RootWalk(IRecordSource& source, const signing::RootKeys& anchor, ServerTrust& outcome)
      : source_(source), anchor_(anchor), outcome_(outcome) {}

  // False (the outcome refused) when a record fails, when no root is trusted at its end, or when
  // the server holds more versions than one run walks: the releases of a root that is not the
  // newest are not judged (a newer one may have dropped their key), and the next run goes on from
  // the last version trusted, which the install remembers. Records before the first one the
  // built-in keys signed are looked through without counting as steps.
  bool Run() {
    std::optional<signing::RootRecord>& trusted = outcome_.state.root;
    std::uint64_t version = trusted ? trusted->version + 1 : 1;
    for (std::uint64_t walked = 0; trusted || version <= signing::kMaxRootSearch; ++version) {
      std::string text;
      const std::string name = signing::RootRecordName(version);
      const IRecordSource::Fetched fetched = source_.Fetch(name, signing::kMaxRootBytes, text);
      if (fetched == IRecordSource::Fetched::kAbsent) break;
      if (fetched == IRecordSource::Fetched::kFailed) return Refuse(ReleaseVerdict::kUnreachable, "cannot fetch", name);
      if (walked == signing::kMaxRootSteps) return Unfinished(name);
      if (!Step(name, text, version)) return false;
      if (trusted) ++walked;
    }
    if (!trusted) {
      return Refuse(ReleaseVerdict::kRootRefused, "no root record signed by the root keys of this program at",
                    signing::RootRecordName(1));
    }
    return true;
  }
  // The release keys of the first root trusted from nothing in this walk (none: the walk began
  // from a remembered root).
  const std::vector<signing::PublicKey>& FirstKeys() const { return firstKeys_; }

 private:
  bool Step(const std::string& name, const std::string& text, std::uint64_t version) {
    std::optional<signing::RootRecord>& trusted = outcome_.state.root;
    const auto root = signing::ParseRootRecord(text);
    if (!root) return Refuse(ReleaseVerdict::kRootRefused, "a root record that is not one at", name);
    const signing::RootVerdict verdict =
        trusted ? signing::JudgeNextRoot(*trusted, *root) : signing::JudgeFirstRoot(anchor_, *root, version);
    if (verdict == signing::RootVerdict::kNotByAnchor) return true;  // before this program's root
    if (verdict != signing::RootVerdict::kTrusted) return Refuse(ReleaseVerdict::kRootRefused, RootRefusal(verdict), name);
    if (!trusted) firstKeys_ = root->record.releaseKeys;
    trusted = root->record;
    return true;
  }
  bool Unfinished(const std::string& next) {
    const std::string trusted = std::to_string(outcome_.state.root->version);
    return Refuse(ReleaseVerdict::kRootUnfinished,
                  "the root of trust walked to version " + trusted + ", as far as one run goes (" +
                      std::to_string(signing::kMaxRootSteps) + " versions); the next run goes on at",
                  next);
  }
  bool Refuse(ReleaseVerdict verdict, std::string refusal, const std::string& name) {
    outcome_.release.verdict = verdict;
    outcome_.refusal = std::move(refusal);
    outcome_.record = source_.Where(name);
    return false;
  }

  IRecordSource& source_;
  const signing::RootKeys& anchor_;
  ServerTrust& outcome_;
  std::vector<signing::PublicKey> firstKeys_;
};

// A legacy time belongs to the keys that first vouch for the install; every time belongs to a key
// the trusted root still names.
void SettleTimes(TrustState& state, const std::vector<signing::PublicKey>& firstKeys,
                 const std::vector<signing::PublicKey>& keys) {
  if (state.legacyTime && !firstKeys.empty()) {
    for (const signing::PublicKey& key : firstKeys) state.accepted.Raise(key, {*state.legacyTime, 0});
  }
  state.legacyTime.reset();
  state.accepted.KeepOnly(keys);
}

// The release keys the trusted root names; false (the outcome refused) when the walk fails.
bool TrustedKeys(IRecordSource& source, const signing::TrustAnchor& anchor, ServerTrust& outcome,
                 std::vector<signing::PublicKey>& keys) {
  if (const signing::PublicKey* key = anchor.ReleaseKey()) {
    keys = {*key};
    SettleTimes(outcome.state, keys, keys);
    return true;
  }
  RootWalk walk(source, *anchor.Root(), outcome);
  if (!walk.Run()) return false;
  keys = outcome.state.root->releaseKeys;
  SettleTimes(outcome.state, walk.FirstKeys(), keys);
  return true;
}

std::optional<std::string> FetchText(IRecordSource& source, std::string_view name, std::size_t maxBytes) {
  std::string text;
  if (source.Fetch(name, maxBytes, text) != IRecordSource::Fetched::kText) return std::nullopt;
  return text;
}

std::string_view RecordOf(ReleaseVerdict verdict) {
  const bool freshness = verdict == ReleaseVerdict::kNoFreshness || verdict == ReleaseVerdict::kExpired;
  return freshness ? signing::kFreshnessName : signing::kManifestName;
}

// A publish puts release.fresh in place right after the release.sig it vouches for: read between
// the two, it vouches for the other manifest, served under its hash as well. That one is judged
// with it instead, when the server has it.
JudgedRelease JudgeVouchedManifest(IRecordSource& source, ReleaseTexts texts, const ReleaseRules& rules,
                                   JudgedRelease judged) {
  if (!judged.vouchedForOther) return judged;
  texts.manifest = FetchText(source, signing::HashCopyName(*judged.vouchedForOther), kMaxManifestFetch);
  if (!texts.manifest) return judged;
  JudgedRelease copy = JudgeRelease(texts, rules);
  return copy.verdict == ReleaseVerdict::kAccepted ? copy : judged;
}

}  // namespace

ServerTrust CheckServer(IRecordSource& source, const TrustRules& rules, const TrustState& remembered) {
  ServerTrust outcome;
  outcome.state = remembered;
  if (rules.anchor.IsMalformed()) {
    outcome.release.verdict = ReleaseVerdict::kKeyMalformed;
    outcome.refusal = RefusalText(outcome.release, {{}, rules.channel, remembered.accepted});
    return outcome;
  }
  std::vector<signing::PublicKey> keys;
  const bool walked = TrustedKeys(source, rules.anchor, outcome, keys);
  outcome.stateChanged = outcome.state != remembered;
  if (!walked) return outcome;
  const ReleaseTexts texts{FetchText(source, signing::kManifestName, kMaxManifestFetch),
                           FetchText(source, signing::kFreshnessName, signing::kMaxFreshnessBytes)};
  const ReleaseRules releaseRules{keys, rules.channel, outcome.state.accepted, rules.now, rules.skew};
  outcome.release = JudgeVouchedManifest(source, texts, releaseRules, JudgeRelease(texts, releaseRules));
  if (!outcome.Accepted()) {
    outcome.refusal = RefusalText(outcome.release, releaseRules);
    outcome.record = source.Where(RecordOf(outcome.release.verdict));
  }
  return outcome;
}

}  // namespace engine
