/*
 * Reads a patch server's content store over HTTP: small files are downloaded whole into the
 * scratch folder, read into memory and deleted, with retries paced by the retry policy. Open
 * connects and, when the anchor checks, judges the server's signed records through StoreRecords,
 * keeping the accepted manifest and trust. NewestVersion and Accept then use that manifest when it
 * is set, and otherwise fall back to patchinfo.pfo and unchecked records. FetchRecord turns a
 * refused record into NoRecord's two cases, and every non-kFound answer leaves its reason in
 * problem_ through Answer.
 */
#include "engine/store_server.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "engine/patch_info.h"
#include "engine/release_gate.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "store/store_layout.h"

namespace engine {
namespace {

// Fetch gives up after this many attempts, even when the retry policy would still allow a pause.
constexpr std::uint32_t kMaxAttempts = 5;
constexpr char kPatchInfoName[] = "patchinfo.pfo";

std::string Digits(std::uint32_t version) { return store::VersionDots(version); }

}  // namespace

// The store's server as the source of the signed records (release.sig, release.fresh, root/N.root).
class StoreRecords : public IRecordSource {
 public:
  explicit StoreRecords(StoreServer& server) : server_(server) {}

  // A refusal means the record does not exist, so it maps to kAbsent; any other failure maps to
  // kFailed.
  Fetched Fetch(std::string_view name, std::size_t maxBytes, std::string& text) override {
    StoreServer::Fetched fetched = server_.Fetch(std::string(name), maxBytes);
    if (fetched.text) {
      text = std::move(*fetched.text);
      return Fetched::kText;
    }
    return fetched.refused ? Fetched::kAbsent : Fetched::kFailed;
  }
  std::string Where(std::string_view name) const override {
    return "http://" + platform::WideToUtf8(server_.host_) + "/" + std::string(name);
  }

 private:
  StoreServer& server_;
};

// Sleeps in 50 ms slices so a stop is seen within one slice; for example, 120 ms sleeps 50, 50,
// then 20.
void StoreServer::PauseUnlessStopped(std::uint32_t ms) const {
  constexpr std::uint32_t kStep = 50;
  for (std::uint32_t waited = 0; waited < ms && !stop_; waited += kStep) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStep, ms - waited)));
  }
}

StoreServer::StoreServer(net::CHttp& http, std::u16string host, platform::Path scratch, StoreTrust trust,
                         net::RetryTiming retry, const std::atomic<bool>& stop)
    : http_(http), host_(std::move(host)), scratch_(std::move(scratch)), trust_(std::move(trust)), retry_(retry),
      stop_(stop) {}

// Stores the reason and passes the answer through, so callers can fail in one return statement.
StoreAnswer StoreServer::Answer(StoreAnswer answer, std::string problem) {
  problem_ = std::move(problem);
  return answer;
}

// One small file, asked again after a growing pause while the failure may pass; a refusal (the
// server has no such file) is final at once.
StoreServer::Fetched StoreServer::Fetch(const std::string& name, std::uint64_t maxBytes) {
  // The local copy is named after the last path segment plus ".p", so "a/b.rec" becomes "b.rec.p".
  // With no '/', npos + 1 wraps to 0 and the whole name is used.
  const platform::Path local = scratch_ / platform::PathFromUtf8(name.substr(name.rfind('/') + 1) + ".p");
  platform::MakeDirectoryPath(scratch_);
  net::RetryCounter retries(retry_);
  Fetched fetched;
  // If stop is already set, this returns no text and refused false, which looks like an ordinary
  // failure.
  while (!stop_) {
    std::u16string url = u"http://" + host_ + u"/" + platform::Utf8ToWide(name);
    if (http_.DownloadFile(url, platform::PathToWide(local), maxBytes)) {
      fetched.text = platform::ReadWholeFile(local);
      break;
    }
    const net::FailureKind kind = http_.LastFailureKind();
    fetched.refused = kind == net::FailureKind::kRefused;
    const std::optional<std::uint32_t> pause = retries.AfterFailure(kind);
    // The loop ends on a refusal, when the policy offers no pause, or once the attempt cap is
    // reached.
    if (fetched.refused || !pause || retries.Attempts() >= kMaxAttempts) break;
    PauseUnlessStopped(*pause);
  }
  // Runs on success and failure alike, so no partial download is left behind.
  platform::EraseFile(local);
  return fetched;
}

StoreAnswer StoreServer::Open() {
  const std::u16string probe = host_;
  if (http_.ProbeAndConnect(probe, 80) == 0) return Answer(StoreAnswer::kNoConnection, "cannot connect to the server");
  // Without a checking anchor, Open succeeds with manifest_ empty, so later calls take the
  // unsigned path.
  if (!trust_.anchor.Checks()) return StoreAnswer::kFound;
  StoreRecords source(*this);
  const TrustRules rules{trust_.anchor, trust_.channel, static_cast<std::int64_t>(std::time(nullptr)), trust_.skew};
  ServerTrust outcome = CheckServer(source, rules, trust_.remembered);
  // Met between a publish's two records, or release.sig half written: read again for a while.
  for (int wait = 0; MayBeMidPublish(outcome.release) && wait < kMidPublishWaits && !stop_; ++wait) {
    PauseUnlessStopped(kMidPublishWaitMs);
    outcome = CheckServer(source, rules, trust_.remembered);
  }
  if (!outcome.Accepted()) return Answer(StoreAnswer::kRefused, outcome.refusal + " " + outcome.record);
  // manifest_ is set only here, once the signed records are accepted.
  manifest_ = outcome.release.manifest;
  accepted_ = std::move(outcome);
  return StoreAnswer::kFound;
}

std::optional<TrustState> StoreServer::TrustToRemember() const {
  // Without an accepted manifest there is nothing to remember.
  if (!manifest_) return std::nullopt;
  TrustState state = accepted_.state;
  state.accepted.Raise(accepted_.release.Taken());
  return state;
}

std::optional<std::uint32_t> StoreServer::NewestVersion() {
  // The signed manifest decides; a version of 0 means it publishes none.
  if (manifest_) return manifest_->version == 0 ? std::nullopt : std::optional(manifest_->version);
  const Fetched fetched = Fetch(kPatchInfoName, net::kSmallFileMaxBytes);
  if (!fetched.text) return std::nullopt;
  // PatchInfoFile loads only from a path, so the text is written to a temporary file and erased
  // afterwards.
  const platform::Path local = scratch_ / "patchinfo.pfo.read";
  PatchInfoFile info;
  const bool read = platform::WriteWholeFile(local, *fetched.text) && info.Load(local) == PatchInfoFile::LoadResult::kComplete;
  platform::EraseFile(local);
  if (!read || info.records.empty()) return std::nullopt;
  std::uint32_t newest = 0;
  // Takes the highest version across the records; for example, records 3, 7 and 5 give 7.
  for (const auto& record : info.records) newest = std::max(newest, record->version);
  return newest;
}

StoreAnswer StoreServer::FetchRecord(std::uint32_t version) {
  const std::string name = store::RecordName(version);
  const Fetched fetched = Fetch(name, store::kMaxRecordBytes);
  // Checked before the refusal test, because a stopped Fetch returns no text and would otherwise
  // be reported as a fetch failure.
  if (stop_) return Answer(StoreAnswer::kFailed, "stopped");
  if (fetched.refused) return NoRecord(version);
  if (!fetched.text) return Answer(StoreAnswer::kFailed, "cannot fetch " + name + " from the server");
  return Accept(name, *fetched.text, version);
}

StoreAnswer StoreServer::Accept(const std::string& name, const std::string& text, std::uint32_t version) {
  // With a manifest, the bytes must hash to the digest signed for this name before they are even
  // parsed.
  if (manifest_) {
    signing::Hasher hasher;
    hasher.Add(text.data(), text.size());
    if (!signing::DigestMatches(*manifest_, name, hasher.Finish())) {
      return Answer(StoreAnswer::kRefused, name + ": not the install record the publisher signed");
    }
  }
  store::RecordParse parsed = store::ParseInstallRecord(text);
  if (!parsed.ok()) return Answer(StoreAnswer::kFailed, name + ": a damaged install record (" + parsed.error + ")");
  // Rejects a record stored under the wrong version's name.
  if (parsed.record.version != version) return Answer(StoreAnswer::kFailed, name + ": the record of another version");
  record_ = std::move(parsed.record);
  return StoreAnswer::kFound;
}

// Says whether the server has a store at all: a newer version's record means this one is only
// too old for it.
StoreAnswer StoreServer::NoRecord(std::uint32_t version) {
  const std::optional<std::uint32_t> newest = NewestVersion();
  // True only when a different newest version is known and its record can be fetched; asking for 5
  // with newest 7 and a fetchable record 7 gives true.
  onlyNewerRecords_ = newest && *newest != version && Fetch(store::RecordName(*newest), store::kMaxRecordBytes).text;
  if (onlyNewerRecords_) {
    return Answer(StoreAnswer::kNoRecord, "the server keeps no install record of " + Digits(version) +
                                              ", only of newer versions (" + Digits(*newest) + "): update first");
  }
  return Answer(StoreAnswer::kNoRecord, "the server has no install record of " + Digits(version) +
                                            " (no content store): nothing to check against");
}

}  // namespace engine
