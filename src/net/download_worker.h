// The download worker: fetches a list of files on one thread, several at once through libcurl's
// multi interface. FetchSchedule decides which file starts and when a failed one is tried again
// (and at which host); each try of a file is a DownloadJob, which keeps the file's record in its
// slot of download.ifo. Others read where each file stands from the WorkerStatus. Internal to
// the transfer layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/client_state.h"
#include "net/curl_multi.h"
#include "net/download_job.h"
#include "net/fetch_schedule.h"

namespace net {

// Where each file of a worker's list stands, written by the worker, read by anyone.
class WorkerStatus {
 public:
  struct Slot {
    FileCounters counters;
    std::atomic<WorkerFile::State> state{WorkerFile::State::kWaiting};
    std::atomic<std::uint32_t> failedAttempts{0};
    std::atomic<long> status{0};
    std::atomic<bool> begun{false};
  };

  explicit WorkerStatus(std::size_t files) : slots_(std::make_unique<Slot[]>(files)), size_(files) {}
  std::size_t Size() const { return size_; }
  Slot& operator[](std::size_t file) { return slots_[file]; }
  std::vector<WorkerFile> Snapshot() const;

  std::atomic<bool> gaveUp{false};  // a file the list cannot do without was given up

 private:
  std::unique_ptr<Slot[]> slots_;
  std::size_t size_;
};

class DownloadWorker {
 public:
  struct File {
    std::u16string urlEntry;  // the name on the server
    std::u16string localPath;
    bool optional = false;  // the caller has another way to it
  };
  struct Servers {
    std::vector<std::u16string> hosts;  // "host[:port]", the first the one to ask first
    std::u16string patchDirectory;
  };

  DownloadWorker(ClientState& client, WorkerStatus& status, std::vector<File> files, Servers servers);
  ~DownloadWorker();

  // On the worker's thread: returns once every file has arrived or was given up, a file the list
  // cannot do without was given up, or a stop was requested. The tries cut short keep their
  // records; the client's latest failure is then the one that matters (the file given up, or the
  // first still failing).
  void Run();
  // Any thread: a stop or a pause is seen at once.
  void Wake() { multi_.Wake(); }

 private:
  using Clock = FetchSchedule::Clock;

  void StartFiles();
  void Start(std::size_t file);
  void Finish(const CurlMulti::Ended& ended);
  void Arrived(std::size_t file);
  void Failed(std::size_t file, const DownloadJob& job);
  void EndRun();
  std::uint32_t WaitMs() const;
  std::u16string Url(std::size_t file) const;
  TransferLimits Limits() const;

  ClientState& client_;
  WorkerStatus& status_;
  const std::vector<File> files_;
  const Servers servers_;
  FetchSchedule schedule_;
  CurlMulti multi_;
  std::map<std::size_t, std::unique_ptr<DownloadJob>> tries_;  // the running tries, by file
  std::map<std::size_t, FetchFailure> failures_;               // each file's latest
  std::optional<std::size_t> givenUp_;  // a file the list cannot do without
};

}  // namespace net
