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
#include "platform/failure.h"

namespace net {

// The temporary name of a new patcher executable (the self-update downloads it, the next start
// puts it in place). A direct download to this path offers its size to GetProgressTotal.
inline constexpr char16_t kNewPatcherFileName[] = u"vovUdede.exe.p";

// Called on the transferring thread after every chunk.
using ProgressCallback = void (*)(void* context, std::uint32_t bytesDone, std::uint32_t total);

// Timing of the client; tests shorten it.
struct TransferTiming {
  std::uint32_t stallTimeoutMs = 30000;   // no byte for this long fails the call
  std::uint32_t connectTimeoutMs = 10000;
  std::uint32_t retryBackoffFirstMs = 250;  // worker pause after a failed file, doubling...
  std::uint32_t retryBackoffMaxMs = 4000;   // ...up to this
};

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
  void SetTiming(const TransferTiming& timing);

  // Fetches url into localPath; 1 on success, 0 on failure. Backslashes in url are turned into
  // "/" in the caller's text. A direct call keeps no resume record and always fetches the whole
  // file. The worker's calls keep one: a record of this very path that is complete makes the call
  // return 1 at once; one with bytes done continues the local file with a Range request. A
  // server that does not continue the range exactly (200, 416, another start or size), or a local
  // file shorter than its record, makes the file start again from byte 0. Fails on 10 bad
  // statuses, a body that ends early or stays silent for the stall timeout, a response without
  // Content-Length, and a stop request.
  int DownloadFile(std::u16string& url, std::u16string_view localPath);

  void AddUrl(std::u16string_view entry);
  void AddLocalPath(std::u16string_view path);
  // Starts the worker on the lists: it fetches each file in turn, file i with its record in slot i
  // of download.ifo, and tries a failing file again after a growing pause until it arrives or
  // a stop is requested; then it sets the context's downloadThreadFinished. 0 while a worker runs.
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
  // Waits up to timeoutMs for the progress event (signalled after every chunk); true when set.
  bool WaitForProgress(std::uint32_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
