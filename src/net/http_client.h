// CHttp: the one way the system fetches anything. Plain HTTP GET with a fixed header block into
// a local file, resumed from download.ifo records, directly or on a worker thread that fetches
// a list of files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // new start of a file (a fresh download after a refused range, too) begins again here.
  virtual void Begin(std::u16string_view localPath, std::uint64_t kept) = 0;
  virtual void Add(const char* data, std::size_t size) = 0;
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
  void SetPatchDirectory(std::u16string_view directory);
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
  // Starts the worker on the lists: it fetches each file in turn, file i with its record in slot i
  // of download.ifo, and tries a failing file again after a pause that grows to a cap, until it
  // arrives or a stop is requested; a file the server refuses for the whole refused window, or
  // whose local file cannot be written, is given up (WorkerGaveUp) and ends the worker. Then it
  // sets the context's downloadThreadFinished. 0 while a worker runs.
  int StartDownloadThread();
  void SetStopRequest(std::uint32_t value);
  // Stops the worker after its current chunk and joins it; then empties both lists.
  void StopDownloadThread();

  std::uint32_t GetDownloadedBytes() const;
  std::uint32_t GetCurrentIndex() const;
  std::uint32_t GetProgressTotal() const;
  std::uint32_t GetRecordOffset() const;
  // Why the latest failed transfer failed (what, file or address, system error); empty after a
  // success and before any failure.
  std::optional<platform::Failure> LastFailure() const;
  // The kind of that failure and the server's status when it was an answer (0 otherwise).
  FailureKind LastFailureKind() const;
  long LastFailureStatus() const;
  // Forgets the latest failure: a fetch whose failure means nothing (a file the server may lack)
  // names no cause of what comes after it.
  void ForgetLastFailure();
  // The worker's failed attempts in a row at its current file (0 while it goes well), and
  // whether it gave that file up.
  std::uint32_t GetFailedAttempts() const;
  bool WorkerGaveUp() const;
  // Bytes the worker has received since it started (what earlier runs fetched is not counted).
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
