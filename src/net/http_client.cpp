/*
 * Implements CHttp, the transfer client's front end, on an Impl that is itself the ClientState
 * handed to jobs and the worker. DownloadFile fetches one file on the caller's thread under
 * transferLock, a DownloadJob driven through curl.Get. AddUrl, AddLocalPath and SetOptionalFrom
 * build a list that StartDownloadThread pairs into files and hands to a DownloadWorker on its own
 * thread. Each start publishes a new WorkerStatus, so the getters read the latest worker's
 * snapshot. StopDownloadThread stops and joins the worker and clears the list; later starts need
 * new entries.
 */
#include "net/http_client.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net/client_state.h"
#include "net/download_job.h"
#include "net/download_worker.h"
#include "net/url.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace net {

struct CHttp::Impl : ClientState {
  using ClientState::ClientState;

  std::u16string host;
  std::u16string server;
  std::vector<std::u16string> mirrors;
  std::u16string patchDirectory;

  std::mutex jobsLock;
  std::vector<std::u16string> urlEntries;
  std::vector<std::u16string> localPaths;
  // The index from which files are optional; the maximum means none are.
  std::size_t optionalFrom = std::numeric_limits<std::size_t>::max();  // under jobsLock too

  std::thread worker;
  std::atomic<bool> workerRunning{false};
  std::mutex workerLock;
  // Non-null only while RunWorker's DownloadWorker exists, so WakeWorker never reaches a destroyed
  // worker.
  DownloadWorker* running = nullptr;  // under workerLock: woken by a stop or a pause
  mutable std::mutex statusLock;
  // Starts as an empty table, so readers before any start get an empty snapshot.
  std::shared_ptr<WorkerStatus> status = std::make_shared<WorkerStatus>(0);  // of the latest worker

  std::vector<DownloadWorker::File> Files() {
    std::lock_guard guard(jobsLock);
    std::vector<DownloadWorker::File> files;
    // The longer list's unmatched tail is dropped: 3 URLs and 2 paths give 2 files.
    const std::size_t count = std::min(urlEntries.size(), localPaths.size());
    for (std::size_t i = 0; i < count; ++i) files.push_back({urlEntries[i], localPaths[i], i >= optionalFrom});
    return files;
  }

  DownloadWorker::Servers Servers() const {
    // The server comes first, then each mirror that is non-empty and not yet listed: server "a"
    // and mirrors {"b", "a", ""} give {"a", "b"}.
    DownloadWorker::Servers servers{{server}, patchDirectory};
    for (const std::u16string& mirror : mirrors) {
      if (!mirror.empty() && std::find(servers.hosts.begin(), servers.hosts.end(), mirror) == servers.hosts.end()) {
        servers.hosts.push_back(mirror);
      }
    }
    return servers;
  }

  std::shared_ptr<WorkerStatus> Status() const {
    std::lock_guard guard(statusLock);
    // Returns the shared pointer, so a reader keeps its table alive after a new start replaces it.
    return status;
  }

  void WakeWorker() {
    std::lock_guard guard(workerLock);
    if (running) running->Wake();
  }

  void Announce(DownloadWorker* worker) {
    std::lock_guard guard(workerLock);
    running = worker;
  }

  void RunWorker(std::vector<DownloadWorker::File> files, DownloadWorker::Servers servers,
                 std::shared_ptr<WorkerStatus> table) {
    // Nothing may leave the thread; the owner sees the worker as finished, and why.
    try {
      DownloadWorker downloads(*this, *table, std::move(files), std::move(servers));
      Announce(&downloads);
      // Declared after downloads, so it is destroyed first: the pointer is cleared before the
      // worker goes away, on a normal return or an exception alike.
      struct Unannounce {
        Impl& impl;
        ~Unannounce() { impl.Announce(nullptr); }
      } unannounce{*this};
      downloads.Run();
    } catch (const std::exception& error) {
      NoteFailure(*this, {{std::string("the download worker failed: ") + error.what(), "", "", {}}});
    } catch (...) {
      NoteFailure(*this, {{"the download worker failed", "", "", {}}});
    }
    // Reached on every path out of the try block.
    context.downloadThreadFinished = true;
    workerRunning = false;
    progress.End();  // after the flag: a watcher woken by it sees the worker finished
  }
};

namespace {

// Fetches url into localPath, one request after another on the caller's thread.
bool DownloadDirectly(ClientState& state, std::u16string& url, std::u16string_view localPath, std::uint64_t maxBytes) {
  try {
    std::lock_guard guard(state.transferLock);
    // url is the caller's string, so the caller also sees the slashed form.
    std::replace(url.begin(), url.end(), u'\\', u'/');
    // No slot: this file keeps no record in download.ifo, and its figures go to state.direct.
    DownloadJob job(state, state.direct, {std::u16string(localPath), std::nullopt, maxBytes});
    DownloadJob::Step step = job.Begin(url);
    while (step == DownloadJob::Step::kSend) step = job.End(state.curl.Get(job.Request(), job, state.Limits()));
    return step == DownloadJob::Step::kArrived;
  } catch (const std::exception& error) {
    NoteFailure(state, {{std::string("unexpected error: ") + error.what(), platform::WideToUtf8(url), "", {}}});
    return false;  // no error leaves the client
  } catch (...) {
    NoteFailure(state, {{"unexpected error", platform::WideToUtf8(url), "", {}}});
    return false;
  }
}

// The first file that has not arrived; the list's size once all have.
std::size_t FirstNotArrived(const std::vector<WorkerFile>& files) {
  const auto it = std::find_if(files.begin(), files.end(),
                               [](const WorkerFile& file) { return file.state != WorkerFile::State::kArrived; });
  // The list's size when every file has arrived.
  return static_cast<std::size_t>(it - files.begin());
}

}  // namespace

// Each new client starts from an empty shared record table.
CHttp::CHttp(TransferContext& context) : impl_(std::make_unique<Impl>(context)) { context.records.Clear(); }

CHttp::~CHttp() { StopDownloadThread(); }

int CHttp::ProbeAndConnect(std::u16string_view host, std::uint32_t port) {
  const HostAndPort target = SplitHostPort(platform::WideToUtf8(host));
  // A port in the host text wins: "host:8080" probes 8080 whatever port says.
  const std::uint32_t chosen = target.explicitPort ? target.port : port;
  // Port 0 or one above 65535 gives 0 without probing.
  if (chosen == 0 || chosen > 65535) return 0;
  const bool ok = CurlTransfer::Probe(target.host, static_cast<std::uint16_t>(chosen), impl_->timing.connectTimeoutMs);
  return ok ? 1 : 0;
}

void CHttp::SetHost(std::u16string_view host) { impl_->host = host; }
void CHttp::SetServer(std::u16string_view host) { impl_->server = host; }
void CHttp::SetMirrors(const std::vector<std::u16string>& hosts) { impl_->mirrors = hosts; }
void CHttp::SetPatchDirectory(std::u16string_view directory) { impl_->patchDirectory = directory; }
void CHttp::SetDownloadLimits(const DownloadLimits& limits) { impl_->limits = limits; }

void CHttp::SetPaused(bool paused) {
  impl_->paused = paused;
  impl_->WakeWorker();
}

bool CHttp::IsPaused() const { return impl_->paused; }

void CHttp::SetProgressCallback(ProgressCallback callback, void* context) {
  impl_->callback = callback;
  impl_->callbackContext = context;
}

void CHttp::SetFileTap(IFileTap* tap) { impl_->tap = tap; }

void CHttp::SetTiming(const TransferTiming& timing) { impl_->timing = timing; }

int CHttp::DownloadFile(std::u16string& url, std::u16string_view localPath, std::uint64_t maxBytes) {
  return DownloadDirectly(*impl_, url, localPath, maxBytes) ? 1 : 0;
}

void CHttp::AddUrl(std::u16string_view entry) {
  std::lock_guard guard(impl_->jobsLock);
  impl_->urlEntries.emplace_back(entry);
}

void CHttp::AddLocalPath(std::u16string_view path) {
  std::lock_guard guard(impl_->jobsLock);
  impl_->localPaths.emplace_back(path);
}

int CHttp::StartDownloadThread() {
  // A finished worker's thread is joined here before a new one starts.
  if (impl_->workerRunning) return 0;  // one worker at a time
  if (impl_->worker.joinable()) impl_->worker.join();
  std::vector<DownloadWorker::File> files = impl_->Files();
  // A fresh table per start; readers holding the old one keep it.
  auto table = std::make_shared<WorkerStatus>(files.size());
  {
    std::lock_guard guard(impl_->statusLock);
    impl_->status = table;
  }
  impl_->progress.Restart();
  impl_->context.downloadThreadFinished = false;
  impl_->stopWorker = false;
  impl_->receivedBytes = 0;
  // Set before the thread starts, so a second call made meanwhile returns 0.
  impl_->workerRunning = true;
  try {
    impl_->worker = platform::StartThread(
        [impl = impl_.get(), files = std::move(files), servers = impl_->Servers(), table]() mutable {
          impl->RunWorker(std::move(files), std::move(servers), std::move(table));
        });
  } catch (...) {
    // No thread runs, so the flag is cleared to allow a later start.
    impl_->workerRunning = false;
    return 0;
  }
  return 1;
}

void CHttp::SetStopRequest(std::uint32_t value) {
  impl_->stopRequest = value;
  impl_->WakeWorker();
  impl_->progress.Set();  // a watcher looks at the session again, whether or not a worker runs
}

void CHttp::StopDownloadThread() {
  // The flag is set before the wake, so the woken worker sees the stop; it is cleared after the
  // join.
  impl_->stopWorker = true;
  impl_->WakeWorker();
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->stopWorker = false;
  std::lock_guard guard(impl_->jobsLock);
  impl_->urlEntries.clear();
  impl_->localPaths.clear();
  impl_->optionalFrom = std::numeric_limits<std::size_t>::max();
}

void CHttp::SetOptionalFrom(std::size_t index) {
  std::lock_guard guard(impl_->jobsLock);
  impl_->optionalFrom = index;
}

// These two report the direct download's counters, not the worker's.
std::uint32_t CHttp::GetDownloadedBytes() const { return impl_->direct.bytesDone; }
std::uint32_t CHttp::GetProgressTotal() const { return impl_->direct.progressTotal; }

std::uint32_t CHttp::GetCurrentIndex() const {
  const std::vector<WorkerFile> files = GetWorkerFiles();
  // Clamped to the last file: with 3 files all arrived this gives 2; an empty list gives 0.
  return static_cast<std::uint32_t>(std::min(FirstNotArrived(files), files.empty() ? 0 : files.size() - 1));
}

std::uint32_t CHttp::GetRecordOffset() const {
  // Not clamped: with 2 files both arrived this is RecordOffset(2) = 4 + 528 × 2 = 1060.
  return RecordOffset(static_cast<std::uint32_t>(FirstNotArrived(GetWorkerFiles())));
}

std::vector<WorkerFile> CHttp::GetWorkerFiles() const { return impl_->Status()->Snapshot(); }

std::optional<platform::Failure> CHttp::LastFailure() const { return impl_->lastFailure.Get(); }
FailureKind CHttp::LastFailureKind() const { return impl_->lastFailureKind; }
long CHttp::LastFailureStatus() const { return impl_->lastFailureStatus; }
void CHttp::ForgetLastFailure() {
  impl_->lastFailure.Clear();
  impl_->lastFailureKind = FailureKind::kTransient;
  impl_->lastFailureStatus = 0;
}

std::uint32_t CHttp::GetFailedAttempts() const {
  std::uint32_t most = 0;
  for (const WorkerFile& file : GetWorkerFiles()) {
    // Only files still waiting or fetching count; arrived and given-up files keep no count here.
    const bool failing = file.state == WorkerFile::State::kWaiting || file.state == WorkerFile::State::kFetching;
    if (failing) most = std::max(most, file.failedAttempts);
  }
  return most;
}

bool CHttp::WorkerGaveUp() const { return impl_->Status()->gaveUp; }
std::uint64_t CHttp::GetReceivedBytes() const { return impl_->receivedBytes; }
bool CHttp::WaitForProgress(std::uint32_t timeoutMs) { return impl_->progress.Wait(timeoutMs); }
bool CHttp::WaitForWorkerEnd(std::uint32_t timeoutMs) { return impl_->progress.WaitForEnd(timeoutMs); }

}  // namespace net
