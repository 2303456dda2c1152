#include "net/http_client.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net/client_state.h"
#include "net/url.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace net {
namespace {

struct Job {
  std::u16string urlEntry;
  std::u16string localPath;
  bool optional = false;  // the caller has another way to this file
};

// The plan's files are as large as the publisher made them.
constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;

}  // namespace

struct CHttp::Impl : ClientState {
  using ClientState::ClientState;

  std::u16string host;
  std::u16string server;
  std::u16string patchDirectory;

  std::mutex jobsLock;
  std::vector<std::u16string> urlEntries;
  std::vector<std::u16string> localPaths;
  std::size_t optionalFrom = std::numeric_limits<std::size_t>::max();  // under jobsLock too

  std::thread worker;
  std::atomic<bool> workerRunning{false};
  std::mutex wakeLock;
  std::condition_variable wake;  // ends a pause between tries early when a stop is requested

  std::optional<Job> JobAt(std::size_t index) {
    std::lock_guard guard(jobsLock);
    if (index >= urlEntries.size() || index >= localPaths.size()) return std::nullopt;
    return Job{urlEntries[index], localPaths[index], index >= optionalFrom};
  }

  std::u16string WorkerUrl(const std::u16string& entry) const {
    const std::u16string path = patchDirectory.empty() ? entry : patchDirectory + u"/" + entry;
    return u"http://" + server + u"/" + path;
  }

  void WakeWorker() {
    { std::lock_guard guard(wakeLock); }
    wake.notify_all();
  }

  // Sleeps up to ms, waking at once when a stop is requested.
  void PauseUnlessStopped(std::uint32_t ms) {
    std::unique_lock guard(wakeLock);
    wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return StopRequested(); });
  }

  // Fetches the files in list order, a failed one again after a pause (RetryCounter); a file
  // given up, or a stop request, ends it before any further try.
  void DownloadList() {
    RetryCounter retries(timing.Retry());
    for (std::size_t index = 0; !StopRequested();) {
      const std::optional<Job> job = JobAt(index);
      if (!job) break;
      currentIndex = static_cast<std::uint32_t>(index);
      std::u16string url = WorkerUrl(job->urlEntry);
      platform::DebugOutput(u"在线程中下载更新程序文件\n");
      const std::uint64_t receivedBefore = receivedBytes;
      const bool fetched = DownloadOneFile(*this, url, job->localPath, true, kNoSizeLimit);
      // A file that arrives, or an attempt that brought bytes, starts the counting afresh.
      if (fetched || receivedBytes > receivedBefore) retries.Reset();
      if (fetched) ++index;
      if (fetched || StopRequested()) {
        failedAttempts = retries.Attempts();
        continue;
      }
      std::optional<std::uint32_t> pause = retries.AfterFailure(lastFailureKind);
      // Asking again for an optional file the server refused would only delay the other way to it.
      if (job->optional && lastFailureKind == FailureKind::kRefused) pause.reset();
      failedAttempts = retries.Attempts();  // the watcher reads it on its next step...
      progress.Set();                       // ...which this begins
      if (!pause) {
        gaveUp = true;
        break;
      }
      PauseUnlessStopped(*pause);
    }
  }

  void RunWorker() {
    // File i of the list has slot i, after the 4-byte plan version, whatever an earlier run left.
    recordOffset = RecordOffset(0);
    // Nothing may leave the thread; the owner sees the worker as finished, and why.
    try {
      DownloadList();
    } catch (const std::exception& error) {
      NoteFailure(*this, {std::string("the download worker failed: ") + error.what(), "", "", {}});
    } catch (...) {
      NoteFailure(*this, {"the download worker failed", "", "", {}});
    }
    context.downloadThreadFinished = true;
    workerRunning = false;
    progress.End();  // after the flag: a watcher woken by it sees the worker finished
  }
};

CHttp::CHttp(TransferContext& context) : impl_(std::make_unique<Impl>(context)) { context.records.Clear(); }

CHttp::~CHttp() { StopDownloadThread(); }

int CHttp::ProbeAndConnect(std::u16string_view host, std::uint32_t port) {
  const HostAndPort target = SplitHostPort(platform::WideToUtf8(host));
  const std::uint32_t chosen = target.explicitPort ? target.port : port;
  if (chosen == 0 || chosen > 65535) return 0;
  const bool ok = CurlTransfer::Probe(target.host, static_cast<std::uint16_t>(chosen), impl_->timing.connectTimeoutMs);
  return ok ? 1 : 0;
}

void CHttp::SetHost(std::u16string_view host) { impl_->host = host; }
void CHttp::SetServer(std::u16string_view host) { impl_->server = host; }
void CHttp::SetPatchDirectory(std::u16string_view directory) { impl_->patchDirectory = directory; }

void CHttp::SetProgressCallback(ProgressCallback callback, void* context) {
  impl_->callback = callback;
  impl_->callbackContext = context;
}

void CHttp::SetFileTap(IFileTap* tap) { impl_->tap = tap; }

void CHttp::SetTiming(const TransferTiming& timing) { impl_->timing = timing; }

int CHttp::DownloadFile(std::u16string& url, std::u16string_view localPath, std::uint64_t maxBytes) {
  return DownloadOneFile(*impl_, url, localPath, false, maxBytes) ? 1 : 0;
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
  if (impl_->workerRunning) return 0;  // one worker at a time
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->progress.Restart();
  impl_->context.downloadThreadFinished = false;
  impl_->stopWorker = false;
  impl_->failedAttempts = 0;
  impl_->gaveUp = false;
  impl_->receivedBytes = 0;
  impl_->workerRunning = true;
  try {
    impl_->worker = platform::StartThread([impl = impl_.get()] { impl->RunWorker(); });
  } catch (...) {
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

std::uint32_t CHttp::GetDownloadedBytes() const { return impl_->bytesDone; }
std::uint32_t CHttp::GetCurrentIndex() const { return impl_->currentIndex; }
std::uint32_t CHttp::GetProgressTotal() const { return impl_->progressTotal; }
std::uint32_t CHttp::GetRecordOffset() const { return impl_->recordOffset; }
std::optional<platform::Failure> CHttp::LastFailure() const { return impl_->lastFailure.Get(); }
FailureKind CHttp::LastFailureKind() const { return impl_->lastFailureKind; }
long CHttp::LastFailureStatus() const { return impl_->lastFailureStatus; }
void CHttp::ForgetLastFailure() {
  impl_->lastFailure.Clear();
  impl_->lastFailureKind = FailureKind::kTransient;
  impl_->lastFailureStatus = 0;
}
std::uint32_t CHttp::GetFailedAttempts() const { return impl_->failedAttempts; }
bool CHttp::WorkerGaveUp() const { return impl_->gaveUp; }
std::uint64_t CHttp::GetReceivedBytes() const { return impl_->receivedBytes; }
bool CHttp::WaitForProgress(std::uint32_t timeoutMs) { return impl_->progress.Wait(timeoutMs); }
bool CHttp::WaitForWorkerEnd(std::uint32_t timeoutMs) { return impl_->progress.WaitForEnd(timeoutMs); }

}  // namespace net
