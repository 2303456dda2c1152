// What one CHttp keeps between and during its transfers; shared by the client's public surface,
// its worker and the download of one file. Internal to the transfer layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/curl_transfer.h"
#include "net/download_record.h"
#include "net/http_client.h"
#include "net/progress_event.h"
#include "platform/failure.h"

namespace net {

// The figures of one file that others read while it arrives.
struct FileCounters {
  std::atomic<std::uint32_t> bytesDone{0};      // of the file on disk
  std::atomic<std::uint32_t> progressTotal{0};  // the size offered to the progress display
};

struct ClientState {
  explicit ClientState(TransferContext& shared) : context(shared) {}

  TransferContext& context;
  TransferTiming timing;
  DownloadLimits limits;
  CurlTransfer curl;        // the direct calls'
  std::mutex transferLock;  // one direct call at a time

  std::atomic<std::uint32_t> stopRequest{0};  // set by the owner
  std::atomic<bool> stopWorker{false};        // set while StopDownloadThread ends the worker
  std::atomic<bool> paused{false};            // the worker's transfers wait

  FileCounters direct;                          // of the latest direct call
  std::atomic<std::uint64_t> receivedBytes{0};  // body bytes written since the worker started

  ProgressCallback callback = nullptr;
  void* callbackContext = nullptr;
  std::atomic<IFileTap*> tap{nullptr};  // sees the worker's files
  ProgressEvent progress;
  // Why the latest transfer failed (a stop request is no failure); the session reports it.
  platform::FailureSlot lastFailure;
  std::atomic<FailureKind> lastFailureKind{FailureKind::kTransient};
  std::atomic<long> lastFailureStatus{0};

  bool StopRequested() const { return stopRequest.load() != 0 || stopWorker.load(); }
  TransferLimits Limits() const { return {timing.connectTimeoutMs, timing.stallTimeoutMs}; }
};

// Why a file failed: what, its kind and the server's status (0 when there was no answer).
struct FetchFailure {
  platform::Failure failure;
  FailureKind kind = FailureKind::kTransient;
  long status = 0;
};

// Keeps a failure as the client's latest and writes it as a debugger-output line.
void NoteFailure(ClientState& state, const FetchFailure& failure);
// Makes a failure noted before the client's latest again, without a second line.
void RecallFailure(ClientState& state, const FetchFailure& failure);

}  // namespace net
