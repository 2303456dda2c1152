#include "engine/region_list_fetch.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "engine/server_trust.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace engine {
namespace {

// The signing times of the records that signed the list in use: an older list never replaces it.
constexpr char16_t kListTrustFile[] = u"patchone2.trust";
constexpr char16_t kListLegacyTimeFile[] = u"patchone2.time";

// The list's server as the source of the records, at the root of its tree; each is fetched once
// (the list has a backup server and a previous list to fall back on).
class ListRecords : public IRecordSource {
 public:
  ListRecords(net::CHttp& http, std::u16string_view host, const platform::Path& directory)
      : http_(http), host_(host), local_(directory / u"patchone2.record.p") {}

  Fetched Fetch(std::string_view name, std::size_t maxBytes, std::string& text) override {
    std::u16string url = Url(name);
    const bool fetched = http_.DownloadFile(url, platform::PathToWide(local_), maxBytes);
    const auto read = fetched ? platform::ReadWholeFile(local_) : std::nullopt;
    platform::EraseFile(local_);
    if (read) {
      text = *read;
      return Fetched::kText;
    }
    return http_.LastFailureKind() == net::FailureKind::kRefused ? Fetched::kAbsent : Fetched::kFailed;
  }
  std::string Where(std::string_view name) const override { return platform::WideToUtf8(Url(name)); }

 private:
  std::u16string Url(std::string_view name) const { return u"http://" + host_ + u"/" + platform::Utf8ToWide(name); }

  net::CHttp& http_;
  std::u16string host_;
  platform::Path local_;
};

}  // namespace

int FetchRegionList(net::CHttp& http, std::u16string_view host, std::u16string_view folder,
                    const platform::Path& target) {
  const int connected = http.ProbeAndConnect(host, 80);
  http.SetHost(host);
  if (!connected) return 0;
  std::u16string relative = folder.empty() ? std::u16string(kRegionListFileName)
                                           : std::u16string(folder) + u"/" + kRegionListFileName;
  std::u16string url = u"http://" + std::u16string(host) + u"/" + relative;
  return http.DownloadFile(url, platform::PathToWide(target));
}

RegionListFetch::RegionListFetch(platform::Path directory, RegionListServers servers)
    : directory_(std::move(directory)), servers_(std::move(servers)), http_(transfer_) {
  transfer_.startDirectory = directory_;
}

RegionListFetch::~RegionListFetch() { Stop(); }

void RegionListFetch::SetTiming(const net::TransferTiming& timing) { http_.SetTiming(timing); }

void RegionListFetch::Start(BothFailedHandler bothFailed, DoneHandler done) {
  finished_ = false;
  thread_ = platform::StartThread([this, bothFailed = std::move(bothFailed), done = std::move(done)] {
    RegionListOutcome outcome = Run(bothFailed);
    if (!stopping_) done(std::move(outcome));
    finished_ = true;
  });
}

void RegionListFetch::RequestStop() {
  stopping_ = true;
  http_.SetStopRequest(1);
}

void RegionListFetch::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

RegionListOutcome RegionListFetch::Run(const BothFailedHandler& bothFailed) {
  RegionListOutcome outcome;
  for (bool again = true; again;) {
    again = false;
    if (FetchFrom(servers_.defaultHost)) {
      outcome.source = RegionListSource::kDefaultServer;
    } else if (!stopping_ && FetchFrom(servers_.backupHost)) {
      outcome.source = RegionListSource::kBackupServer;
    } else {
      outcome.source = RegionListSource::kPreviousList;
      folderNotWritable_ = http_.LastFailureKind() == net::FailureKind::kLocal;
      // A half-written download never replaces the list of the previous run.
      platform::MakeWritable(directory_ / kRegionListDownloadName);
      platform::EraseFile(directory_ / kRegionListDownloadName);
      const bool previous = platform::FileExists(directory_ / kRegionListFileName);
      again = !stopping_ && bothFailed && bothFailed(previous) && !stopping_;
    }
  }
  outcome.regions.LoadRegionList(directory_ / kRegionListFileName);
  return outcome;
}

bool RegionListFetch::FetchFrom(std::u16string_view host) {
  if (!FetchRegionList(http_, host, servers_.folder, directory_ / kRegionListDownloadName)) return false;
  if (!IsSignedList(host)) {
    platform::MakeWritable(directory_ / kRegionListDownloadName);
    platform::EraseFile(directory_ / kRegionListDownloadName);
    return false;
  }
  PutInPlace();
  return true;
}

// The records are fetched from the same server as the list, at the root of its tree, and judged
// by the session's rules against what the install took and what the list in use was signed with.
bool RegionListFetch::IsSignedList(std::u16string_view host) {
  if (!anchor_.Checks()) return true;
  TrustState remembered = ReadTrustState(directory_ / kTrustStateFile, directory_ / kLegacyAcceptedTimeFile, skew_);
  const TrustState list = ReadTrustState(directory_ / kListTrustFile, directory_ / kListLegacyTimeFile, skew_);
  remembered.accepted.Raise(list.accepted);
  if (list.legacyTime) remembered.legacyTime = std::max(remembered.legacyTime.value_or(0), *list.legacyTime);
  ListRecords source(http_, host, directory_);
  const TrustRules rules{anchor_, channel_, static_cast<std::int64_t>(std::time(nullptr)), skew_};
  const ServerTrust outcome = CheckServer(source, rules, remembered);
  if (!outcome.Accepted()) return false;
  listTimes_ = outcome.state.accepted;
  listTimes_.Raise(outcome.release.Taken());
  const std::u16string listName =
      servers_.folder.empty() ? std::u16string(kRegionListFileName) : servers_.folder + u"/" + kRegionListFileName;
  return signing::FileMatches(outcome.release.manifest, platform::WideToUtf8(listName),
                              directory_ / kRegionListDownloadName);
}

// One rename over the old list: there is never a moment without a list on disk. The times are
// written after it, as the crash story of the trust files says; a kill between leaves the list's
// previous times, which an older list than this one could pass once more.
void RegionListFetch::PutInPlace() {
  const platform::Path list = directory_ / kRegionListFileName;
  platform::MakeWritable(list);
  if (platform::RenameReplacing(directory_ / kRegionListDownloadName, list) && anchor_.Checks()) {
    TrustState state;
    state.accepted = listTimes_;
    if (WriteTrustState(directory_ / kListTrustFile, state)) platform::EraseFile(directory_ / kListLegacyTimeFile);
  }
}

}  // namespace engine
