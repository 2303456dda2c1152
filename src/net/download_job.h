// One file's download as a state machine, driven by whoever performs its requests: a direct
// call sends them one after another on its own thread, the worker those of several files at
// once. Begin looks up the file's resume record and opens the local file; End hears how each
// request went and says whether to send the request again (the server would not continue the
// range: the file starts again from byte 0), or whether the file has arrived or failed. One job
// is one try: a try that failed is tried again with a new job, which continues from the record.
// Internal to the transfer layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/client_state.h"
#include "net/url.h"

namespace net {

class DownloadJob final : public ResponseSink {
 public:
  struct Target {
    std::u16string localPath;
    // The offset of the file's record in download.ifo: the worker's files keep one there, and
    // their bytes are shown to the client's tap. None for a direct call.
    std::optional<std::uint32_t> slot;
    std::uint64_t maxBytes = 0;  // a longer file is refused unread
  };
  enum class Step { kSend, kArrived, kFailed };

  // counters: where the file's figures are published for others to read.
  DownloadJob(ClientState& client, FileCounters& counters, Target target);
  ~DownloadJob() override;

  // Looks up the record and opens the local file for a request to url. kSend: Request() is to be
  // sent; kArrived: the record says the file is complete, nothing is fetched.
  Step Begin(std::u16string_view url);
  const HttpRequest& Request() const { return request_; }
  // After a request ended: kSend to send Request() again.
  Step End(TransferResult result);

  // After kFailed: why (none after a stop, which is no failure).
  const std::optional<FetchFailure>& Failure() const { return failure_; }
  // Whether this try wrote any bytes of the file.
  bool BroughtBytes() const { return brought_ > 0; }

 private:
  enum class Verdict { Waiting, Writing, BadStatus, RestartFresh, Complete, Failed };

  // ResponseSink
  bool OnHead(const ResponseHead& head) override;
  bool OnBody(const char* data, std::size_t size) override;
  bool ShouldStop() override { return s_.StopRequested(); }

  bool LookUpRecord();
  bool OpenLocal();
  bool BeginTap();
  Step Send();
  Step Outcome(TransferResult result);
  bool HeadOfFreshFile(const ResponseHead& head);
  bool WriteChunk(const char* data, std::size_t size);
  bool WriteRecord();
  void StoreRecord();
  bool StartOver();
  void ForgetPartialFile();
  void SetTotal(std::uint32_t total);
  void SetDone(std::uint32_t done);
  bool Cause(std::string what, std::string subject, std::error_code error = {},
             FailureKind kind = FailureKind::kTransient, long status = 0);
  bool LocalCause(std::string what, std::string subject, std::error_code error);
  bool Stop(Verdict verdict);
  Step Succeed();
  Step Fail();

  ClientState& s_;
  FileCounters& counters_;
  const std::u16string localPath_;
  const std::uint64_t maxBytes_;
  const std::optional<std::uint32_t> slot_;
  std::optional<platform::File> file_;
  std::optional<platform::File> recordFile_;  // download.ifo, open while the record is kept
  DownloadRecord record_;
  std::optional<DownloadRecord> slotHolds_;  // what this job last wrote to its slot
  // A worker's file keeps its record in its slot unless its path fits the record in no form;
  // such a file is fetched whole at every try.
  const std::optional<std::u16string> recordPath_;
  const bool keepRecord_;
  const std::u16string recordKey_;  // of the record in the table
  IFileTap* const tap_;             // of a worker's file
  std::uint32_t total_ = 0;
  std::uint32_t fileBytesDone_ = 0;
  std::uint64_t brought_ = 0;
  std::uint32_t resumeFrom_ = 0;  // where the local file continues; 0 for a download from the start
  ParsedUrl url_;
  std::string urlText_;  // as failures name it
  HttpRequest request_;
  Verdict verdict_ = Verdict::Waiting;
  long status_ = 0;  // of the latest response
  std::optional<FetchFailure> failure_;
};

}  // namespace net
