#include "engine/region_list_fetch.h"

#include <algorithm>
#include <utility>

#include "engine/release_gate.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace engine {
namespace {

// The signing time of the manifest that signed the list in use: an older list never replaces it.
constexpr char16_t kListAcceptedTimeFile[] = u"patchone2.time";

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

// The manifest is fetched from the same server as the list, at the root of its tree.
bool RegionListFetch::IsSignedList(std::u16string_view host) {
  if (!publisherKey_.Checks()) return true;
  const platform::Path manifestFile = directory_ / platform::PathFromUtf8(std::string(signing::kManifestName) + ".p");
  std::u16string url = u"http://" + std::u16string(host) + u"/" + platform::Utf8ToWide(signing::kManifestName);
  const bool fetched = http_.DownloadFile(url, platform::PathToWide(manifestFile));
  const auto text = fetched ? platform::ReadWholeFile(manifestFile) : std::nullopt;
  platform::EraseFile(manifestFile);
  signing::Manifest manifest;
  if (JudgeRelease(text, {publisherKey_, channel_, AcceptedSince()}, manifest) != ReleaseVerdict::kAccepted) {
    return false;
  }
  listSignedAt_ = manifest.signedAt;
  const std::u16string listName =
      servers_.folder.empty() ? std::u16string(kRegionListFileName) : servers_.folder + u"/" + kRegionListFileName;
  return signing::FileMatches(manifest, platform::WideToUtf8(listName), directory_ / kRegionListDownloadName);
}

// Neither older than the newest release this install took, nor than the list in use.
std::int64_t RegionListFetch::AcceptedSince() const {
  return std::max(ReadAcceptedTime(directory_ / kAcceptedTimeFile), ReadAcceptedTime(directory_ / kListAcceptedTimeFile));
}

// One rename over the old list: there is never a moment without a list on disk.
void RegionListFetch::PutInPlace() {
  const platform::Path list = directory_ / kRegionListFileName;
  platform::MakeWritable(list);
  if (platform::RenameReplacing(directory_ / kRegionListDownloadName, list) && publisherKey_.Checks()) {
    WriteAcceptedTime(directory_ / kListAcceptedTimeFile, listSignedAt_);
  }
}

}  // namespace engine
