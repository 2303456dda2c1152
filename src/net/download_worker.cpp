#include "net/download_worker.h"

#include <algorithm>

#include "net/download_record.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace net {
namespace {

// The plan's files are as large as the publisher made them.
constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;
// Longest wait for the network between two looks at the stop, the pause and the schedule.
constexpr std::uint32_t kLookMs = 250;

}  // namespace

std::vector<WorkerFile> WorkerStatus::Snapshot() const {
  std::vector<WorkerFile> files(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    const Slot& slot = slots_[i];
    files[i] = {slot.state, slot.counters.bytesDone, slot.counters.progressTotal, slot.failedAttempts, slot.status,
                slot.begun};
  }
  return files;
}

DownloadWorker::DownloadWorker(ClientState& client, WorkerStatus& status, std::vector<File> files, Servers servers)
    : client_(client),
      status_(status),
      files_(std::move(files)),
      servers_(std::move(servers)),
      schedule_(files_.size(), client.limits.parallelFiles, servers_.hosts.size(), client.timing.Retry()),
      multi_(client.limits.parallelFiles) {
  multi_.SetRateLimit(client.limits.bytesPerSecond);
}

DownloadWorker::~DownloadWorker() = default;

void DownloadWorker::Run() {
  while (!client_.StopRequested() && !givenUp_ && !schedule_.Settled()) {
    multi_.SetPaused(client_.paused);
    if (!client_.paused) StartFiles();
    for (const CurlMulti::Ended& ended : multi_.Run(WaitMs())) Finish(ended);
  }
  EndRun();
}

void DownloadWorker::StartFiles() {
  while (const std::optional<std::size_t> file = schedule_.Next(Clock::now())) Start(*file);
}

void DownloadWorker::Start(std::size_t file) {
  schedule_.Started(file);
  status_[file].begun = true;
  status_[file].state = WorkerFile::State::kFetching;
  platform::DebugOutput(u"在线程中下载更新程序文件\n");
  auto job = std::make_unique<DownloadJob>(
      client_, status_[file].counters, DownloadJob::Target{files_[file].localPath, RecordOffset(file), kNoSizeLimit});
  switch (job->Begin(Url(file))) {
    case DownloadJob::Step::kArrived: return Arrived(file);
    case DownloadJob::Step::kFailed: return Failed(file, *job);
    case DownloadJob::Step::kSend: break;
  }
  multi_.Start(file, job->Request(), *job, Limits());
  tries_[file] = std::move(job);
}

void DownloadWorker::Finish(const CurlMulti::Ended& ended) {
  const auto found = tries_.find(ended.id);
  if (found == tries_.end()) return;
  DownloadJob& job = *found->second;
  switch (job.End(ended.result)) {
    case DownloadJob::Step::kSend: multi_.Start(ended.id, job.Request(), job, Limits()); return;
    case DownloadJob::Step::kArrived: Arrived(ended.id); break;
    case DownloadJob::Step::kFailed: Failed(ended.id, job); break;
  }
  tries_.erase(found);
}

void DownloadWorker::Arrived(std::size_t file) {
  schedule_.Arrived(file);
  failures_.erase(file);
  // A failure of a file that has arrived since is no cause of anything; one of a file still
  // failing stays the client's latest.
  if (failures_.empty()) client_.lastFailure.Clear();
  status_[file].failedAttempts = 0;
  status_[file].state = WorkerFile::State::kArrived;
  client_.progress.Set();
}

void DownloadWorker::Failed(std::size_t file, const DownloadJob& job) {
  if (client_.StopRequested()) return;  // the owner's stop is no failure of the file
  const FetchFailure failure = job.Failure().value_or(FetchFailure{{"the transfer failed", platform::WideToUtf8(Url(file)), "", {}}});
  failures_[file] = failure;
  const bool again = schedule_.Failed(file, failure.kind, job.BroughtBytes(), files_[file].optional, Clock::now());
  WorkerStatus::Slot& slot = status_[file];
  slot.failedAttempts = schedule_.AttemptsOf(file);
  slot.status = failure.status;
  slot.state = again ? WorkerFile::State::kWaiting : WorkerFile::State::kGivenUp;
  if (!again && files_[file].optional) failures_.erase(file);  // settled: the caller fetches it another way
  if (!again && !files_[file].optional) {
    givenUp_ = file;
    status_.gaveUp = true;
  }
  client_.progress.Set();  // the watcher reads it on its next step
}

// The tries still running end here (their records are kept after every chunk). The client's
// latest failure is then the one that ended the worker, or the first file's that still fails,
// or none.
void DownloadWorker::EndRun() {
  multi_.EndAll();
  tries_.clear();
  std::optional<std::size_t> cause = givenUp_;
  if (!cause && !failures_.empty()) cause = failures_.begin()->first;
  if (cause) {
    RecallFailure(client_, failures_.at(*cause));
  } else {
    client_.lastFailure.Clear();
  }
}

// Until the next look: the network wakes it sooner, and so does a stop or a pause.
std::uint32_t DownloadWorker::WaitMs() const {
  if (client_.paused) return kLookMs;
  const std::optional<std::uint32_t> start = schedule_.NextStartInMs(Clock::now());
  return start ? std::min(*start, kLookMs) : kLookMs;
}

std::u16string DownloadWorker::Url(std::size_t file) const {
  const std::u16string& host = servers_.hosts[schedule_.HostOf(file)];
  const std::u16string& entry = files_[file].urlEntry;
  const std::u16string& folder = servers_.patchDirectory;
  std::u16string url = u"http://" + host + u"/" + (folder.empty() ? entry : folder + u"/" + entry);
  // Names in the patch list may separate their folders with backslashes; a URL's are slashes.
  std::replace(url.begin(), url.end(), u'\\', u'/');
  return url;
}

// A capped download reads in smaller pieces, so that the cap holds over short stretches too.
TransferLimits DownloadWorker::Limits() const {
  TransferLimits limits = client_.Limits();
  if (const std::uint64_t rate = client_.limits.bytesPerSecond; rate > 0) {
    limits.receiveBufferBytes = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rate / 10, 16 * 1024, 100 * 1024));
  }
  return limits;
}

}  // namespace net
