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

struct ClientState {
  explicit ClientState(TransferContext& shared) : context(shared) {}

  TransferContext& context;
  TransferTiming timing;
  CurlTransfer curl;
  std::mutex transferLock;  // one transfer at a time, even if a direct call meets the worker

  std::atomic<std::uint32_t> stopRequest{0};  // set by the owner
  std::atomic<bool> stopWorker{false};        // set while StopDownloadThread ends the worker

  // Read by the session thread while the worker writes them.
  std::atomic<std::uint32_t> bytesDone{0};
  std::atomic<std::uint32_t> progressTotal{0};
  std::atomic<std::uint32_t> currentIndex{0};
  std::atomic<std::uint32_t> recordOffset{0};  // slot of the worker's current file in download.ifo
  std::atomic<std::uint32_t> failedAttempts{0};  // of the worker's current file, in a row
  std::atomic<bool> gaveUp{false};               // the worker gave its current file up
  std::atomic<std::uint64_t> receivedBytes{0};   // body bytes written since the worker started
  // Used only by the transferring thread.
  std::uint32_t total = 0;
  std::uint32_t fileBytesDone = 0;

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

// Keeps a failure of the client as its latest, with its kind and the server's status (0 when
// there was no answer), and writes it as a debugger-output line.
void NoteFailure(ClientState& state, platform::Failure failure, FailureKind kind = FailureKind::kTransient,
                 long status = 0);

// Fetches url into localPath for the client in state (the whole of CHttp::DownloadFile). With
// keepRecord, the file's resume record is looked up, kept in the table and written to the slot at
// the record offset after every chunk. A file longer than maxBytes is refused unread. A failure
// is kept in state.lastFailure. Never throws.
bool DownloadOneFile(ClientState& state, std::u16string& url, std::u16string_view localPath,
                     bool keepRecord, std::uint64_t maxBytes);

}  // namespace net
