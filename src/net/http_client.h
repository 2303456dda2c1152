// CHttp: the one way the system fetches anything. Plain HTTP GET with a fixed header block into
// a local file, resumed from download.ifo records, directly or on a worker thread that fetches
// a list of files, several at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/download_record.h"
#include "net/retry_policy.h"
#include "platform/failure.h"

namespace net {

// The temporary name of a new patcher executable (the self-update downloads it, the next start
// puts it in place). A direct download to this path offers its size to GetProgressTotal.
inline constexpr char16_t kNewPatcherFileName[] = u"vovUdede.exe.p";

// Called on the transferring thread after every chunk.
using ProgressCallback = void (*)(void* context, std::uint32_t bytesDone, std::uint32_t total);

// Sees the bytes of each file the worker writes, in order, e.g. to hash them on the way. Called
// on the worker's thread.
class IFileTap {
 public:
  virtual ~IFileTap() = default;
  // localPath is written from byte `kept` on; the bytes before it are in the file already. Each
  // new start of a file (a fresh download after a refused range, too) begins again here. The
  // worker fetches several files at once: the calls of different files interleave.
  virtual void Begin(std::u16string_view localPath, std::uint64_t kept) = 0;
  virtual void Add(std::u16string_view localPath, const char* data, std::size_t size) = 0;
  // Every byte of the file has been given and the file is closed.
  virtual void Complete(std::u16string_view localPath) = 0;
};

// Timing of the client; tests shorten it.
struct TransferTiming {
  std::uint32_t stallTimeoutMs = 30000;   // less than a trickle for this long fails the call
  std::uint32_t connectTimeoutMs = 10000;
  std::uint32_t retryBackoffFirstMs = 1000;  // pause after a failed attempt, doubling...
  std::uint32_t retryBackoffMaxMs = 30000;   // ...up to this
  // A file the server refuses (missing, forbidden) is asked again over this long, then given up.
  std::uint32_t refusedRetryWindowMs = 30000;

  RetryTiming Retry() const { return {retryBackoffFirstMs, retryBackoffMaxMs, refusedRetryWindowMs}; }
};

// How the worker fetches its list: how many files at once, and a cap on the bytes a second of
// all of them together.
struct DownloadLimits {
  static constexpr std::size_t kDefaultParallelFiles = 6;
  std::size_t parallelFiles = kDefaultParallelFiles;
  std::uint64_t bytesPerSecond = 0;  // 0: no cap
};

// Where one file of the worker's list stands.
struct WorkerFile {
  enum class State {
    kWaiting,   // not begun, or waiting to be tried again after a failed try
    kFetching,  // a try is under way
    kArrived,   // complete on disk
    kGivenUp,   // asking again cannot bring it
  };
  State state = State::kWaiting;
  std::uint32_t bytes = 0;           // of the file on disk (bytes of an earlier run included)
  std::uint32_t total = 0;           // its size as the server or its record tells; 0 until known
  std::uint32_t failedAttempts = 0;  // failed tries in a row (0 once it brings bytes)
  long status = 0;                   // the server's answer to the latest failed try; 0: none
  bool begun = false;                // a try of it has begun, in this run or an earlier one
};

// What a direct DownloadFile call accepts unless told otherwise: the small files of the patch
// server (patchver.ini, release.sig, the region list) are far smaller.
inline constexpr std::uint64_t kSmallFileMaxBytes = 16u << 20;

class CHttp {
 public:
  explicit CHttp(TransferContext& context);
  ~CHttp();
  CHttp(const CHttp&) = delete;
  CHttp& operator=(const CHttp&) = delete;

  // Opens and closes a TCP connection to host:port with a bounded timeout. A port in the host
  // text ("host:8080") wins over the port argument.
  int ProbeAndConnect(std::u16string_view host, std::uint32_t port);
  void SetHost(std::u16string_view host);
  // Host (with optional ":port") and patch directory of the worker's URLs.
  void SetServer(std::u16string_view host);
  // Further hosts that serve the same files: a file that fails at one host is asked of the next
  // (with a range, keeping its bytes). Set while no worker runs.
  void SetMirrors(const std::vector<std::u16string>& hosts);
  void SetPatchDirectory(std::u16string_view directory);
  // Set while no worker runs.
  void SetDownloadLimits(const DownloadLimits& limits);
  // The worker's transfers wait (their connections stay open, what arrived stays) until
  // continued; any thread, at any time.
  void SetPaused(bool paused);
  bool IsPaused() const;
  void SetProgressCallback(ProgressCallback callback, void* context);
  // The tap of the worker's files (not owned; null for none); set while no worker runs.
  void SetFileTap(IFileTap* tap);
  void SetTiming(const TransferTiming& timing);

  // Fetches url into localPath; 1 on success, 0 on failure. Backslashes in url are turned into
  // "/" in the caller's text. A direct call keeps no resume record and always fetches the whole
  // file. The worker's calls keep one: a record of this very path that is complete makes the call
  // return 1 at once; one with bytes done continues the local file with a Range request. A
  // server that does not continue the range exactly (200, 416, another start or size), or a local
  // file shorter than its record, makes the file start again from byte 0. One request: fails on
  // a status outside 200-299, a body that ends early or trickles for the stall timeout, a
  // response without Content-Length or longer than maxBytes (nothing of it is read), a local file
  // that cannot be written, and a stop request; LastFailureKind says whether asking again can help.
  int DownloadFile(std::u16string& url, std::u16string_view localPath,
                   std::uint64_t maxBytes = kSmallFileMaxBytes);

  void AddUrl(std::u16string_view entry);
  void AddLocalPath(std::u16string_view path);
  // The files from list position index on are optional: the caller has another way to each, so
  // one the server refuses is given up at once instead of being asked again over the refused
  // window. Until the lists are emptied.
  void SetOptionalFrom(std::size_t index);
  // Starts the worker on the lists: it fetches up to the limits' number of files at once, starting
  // them in list order, file i with its record in slot i of download.ifo, and tries a failing
  // file again (at the next host, after a pause that grows to a cap once every host failed it)
  // until it arrives or a stop is requested. A file the server refuses for the whole refused
  // window, or whose local file cannot be written, is given up (WorkerGaveUp) and ends the worker;
  // an optional file is given up alone. Then it sets the context's downloadThreadFinished. 0
  // while a worker runs.
  int StartDownloadThread();
  void SetStopRequest(std::uint32_t value);
  // Stops the worker after its current chunk and joins it; then empties both lists.
  void StopDownloadThread();

  // The latest direct call's bytes on disk and the size it offered to the progress display.
  std::uint32_t GetDownloadedBytes() const;
  std::uint32_t GetProgressTotal() const;
  // The worker's first file that has not arrived (the last one once all have), and the offset
  // of its record in download.ifo (past the last record once all have arrived).
  std::uint32_t GetCurrentIndex() const;
  std::uint32_t GetRecordOffset() const;
  // Every file of the worker's list as it stands, in list order.
  std::vector<WorkerFile> GetWorkerFiles() const;
  // Why the latest failed transfer failed (what, file or address, system error); empty after a
  // success and before any failure.
  std::optional<platform::Failure> LastFailure() const;
  // The kind of that failure and the server's status when it was an answer (0 otherwise).
  FailureKind LastFailureKind() const;
  long LastFailureStatus() const;
  // Forgets the latest failure: a fetch whose failure means nothing (a file the server may lack)
  // names no cause of what comes after it.
  void ForgetLastFailure();
  // The most failed tries in a row of any of the worker's files (0 while all go well), and
  // whether it gave up a file it could not do without.
  std::uint32_t GetFailedAttempts() const;
  bool WorkerGaveUp() const;
  // Bytes received since the worker started, by all its transfers (what earlier runs fetched is
  // not counted).
  std::uint64_t GetReceivedBytes() const;
  // Waits up to timeoutMs for news of the transfer (a chunk, a failed try of the worker, the
  // worker's end) that this waiter has not seen yet; true when there is some. One waiter.
  bool WaitForProgress(std::uint32_t timeoutMs);
  // Waits up to timeoutMs for the worker to end; true when it has.
  bool WaitForWorkerEnd(std::uint32_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
