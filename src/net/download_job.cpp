#include "net/download_job.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "net/local_file.h"
#include "platform/debug_output.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace net {
namespace {

constexpr std::size_t kChunkBytes = 10240;

// Answers that asking again will not change: the file is missing or forbidden, or the range
// asked for lies beyond any file (a request without a range that gets 416).
FailureKind KindOfStatus(long status) {
  return status == 403 || status == 404 || status == 410 || status == 416 ? FailureKind::kRefused
                                                                          : FailureKind::kTransient;
}

std::vector<std::string> HeaderBlock(std::uint32_t resumeFrom) {
  std::vector<std::string> lines = {"Accept:*/*",           "Accept-Language:zh-cn",  "User-Agent:VovUdede",
                                    "Connection:Keep-Alive", "Cache-Control:no-cache", "Pragma:no-cache"};
  if (resumeFrom > 0) lines.push_back("Range:bytes=" + std::to_string(resumeFrom) + "-");
  return lines;
}

// "bytes <first>-<last>/<length or *>": the range must start where the local file ends and
// belong to a file of the recorded size.
bool RangeContinues(const std::optional<std::string>& contentRange, std::uint32_t from, std::uint32_t total) {
  if (!contentRange || contentRange->rfind("bytes ", 0) != 0) return false;
  const std::string& text = *contentRange;
  std::uint64_t first = 0;
  const auto parsed = std::from_chars(text.data() + 6, text.data() + text.size(), first);
  if (parsed.ec != std::errc() || first != from) return false;
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view length = std::string_view(text).substr(slash + 1);
  return length == "*" || length == std::to_string(total);
}

}  // namespace

DownloadJob::DownloadJob(ClientState& client, FileCounters& counters, Target target)
    : s_(client),
      counters_(counters),
      localPath_(std::move(target.localPath)),
      maxBytes_(target.maxBytes),
      slot_(target.slot),
      recordPath_(slot_ ? s_.context.RecordPathOf(localPath_) : std::nullopt),
      keepRecord_(recordPath_.has_value()),
      recordKey_(keepRecord_ ? RecordKey(*recordPath_) : std::u16string()),
      tap_(slot_ ? s_.tap.load() : nullptr) {}

DownloadJob::~DownloadJob() = default;

DownloadJob::Step DownloadJob::Begin(std::u16string_view url) {
  urlText_ = platform::WideToUtf8(url);
  url_ = ParseUrl(url);
  record_.active = 1;
  if (keepRecord_) recordFile_ = platform::File::Open(s_.context.RecordFilePath(), platform::File::Mode::WriteExisting);
  if (LookUpRecord()) {
    recordFile_.reset();  // only a kept record says a file is complete
    return Step::kArrived;
  }
  if (!OpenLocal()) return Fail();
  if (url_.server.port == 0) {
    Cause("no port in the address", urlText_, {}, FailureKind::kRefused);
    return Fail();
  }
  return Send();
}

DownloadJob::Step DownloadJob::Send() {
  verdict_ = Verdict::Waiting;
  request_ = {RequestUrl(url_), HeaderBlock(resumeFrom_)};
  return Step::kSend;
}

DownloadJob::Step DownloadJob::End(TransferResult result) {
  const Step step = Outcome(result);
  if (step == Step::kArrived) return Succeed();
  if (step == Step::kFailed) return Fail();
  return step;
}

// Only a range the server will not continue asks again, for the whole file.
DownloadJob::Step DownloadJob::Outcome(TransferResult result) {
  if (verdict_ == Verdict::Writing && result == TransferResult::Complete) {
    if (fileBytesDone_ == total_) return Step::kArrived;
    Cause("the body ended early from", urlText_);
    return Step::kFailed;
  }
  if (verdict_ == Verdict::Complete) return Step::kArrived;
  if (s_.StopRequested() || verdict_ == Verdict::Failed) return Step::kFailed;  // a stop is no failure
  if (result == TransferResult::Stalled) {
    Cause("no data within the stall timeout from", urlText_);
  } else if (verdict_ == Verdict::Writing) {
    Cause("the transfer broke off from", urlText_);
  } else if (verdict_ == Verdict::BadStatus) {
    Cause("status " + std::to_string(status_) + " from", urlText_, {}, KindOfStatus(status_), status_);
  } else if (verdict_ == Verdict::Waiting) {
    Cause("no response from", urlText_);
  } else if (StartOver()) {  // RestartFresh
    return Send();
  }
  return Step::kFailed;
}

// Fills the figures from the file's record; true when the record says it is complete.
bool DownloadJob::LookUpRecord() {
  counters_.bytesDone = 0;
  counters_.progressTotal = 0;
  if (!keepRecord_) return false;
  record_.SetPath(*recordPath_);
  const std::optional<DownloadRecord> found = s_.context.records.Find(recordKey_);
  // A record of another file that happens to have the same name is no record of this one.
  if (!found || found->Path() != *recordPath_) return false;
  SetTotal(found->totalSize);
  if (!found->active) {
    SetDone(found->bytesDone);
    return true;
  }
  // A record that claims more than its total describes no usable partial file.
  if (found->bytesDone > 0 && found->bytesDone <= found->totalSize) resumeFrom_ = found->bytesDone;
  SetDone(resumeFrom_);
  return false;
}

bool DownloadJob::OpenLocal() {
  MakeDirectoriesForPath(localPath_);
  file_ = OpenLocalFile(localPath_, resumeFrom_ > 0);
  if (!file_ && resumeFrom_ > 0) {  // the partial file is gone: fetch the whole file
    ForgetPartialFile();
    file_ = OpenLocalFile(localPath_, false);
  }
  if (!file_) return LocalCause("cannot open", platform::WideToUtf8(localPath_), platform::LastSystemError());
  if (resumeFrom_ == 0) return BeginTap();
  // Resume only onto exactly the bytes the record vouches for.
  const std::optional<std::uint64_t> size = file_->Size();
  if (!size || *size < resumeFrom_) return StartOver();
  return file_->Truncate(resumeFrom_) && file_->Seek(resumeFrom_) && BeginTap();
}

// Always true: the tap is told where the file's bytes start.
bool DownloadJob::BeginTap() {
  if (tap_) tap_->Begin(localPath_, resumeFrom_);
  return true;
}

bool DownloadJob::OnHead(const ResponseHead& head) {
  status_ = head.status;
  if (head.status < 200 || head.status > 299) {
    verdict_ = resumeFrom_ > 0 && head.status == 416 ? Verdict::RestartFresh : Verdict::BadStatus;
    return true;  // an error body is read and dropped, so the connection stays usable
  }
  if (resumeFrom_ > 0 && head.status != 206) {
    // The server ignored the range: this body is the whole file, written from byte 0.
    if (!StartOver()) return Stop(Verdict::Failed);  // StartOver names its cause
  } else if (resumeFrom_ > 0 && !RangeContinues(head.contentRange, resumeFrom_, total_)) {
    return Stop(Verdict::RestartFresh);
  }
  if (resumeFrom_ == 0 && !HeadOfFreshFile(head)) return Stop(Verdict::Failed);
  if (localPath_ == kNewPatcherFileName) counters_.progressTotal = total_;
  if (slot_) SetTotal(total_);
  verdict_ = Verdict::Writing;
  return true;
}

// The length of a file fetched from its start; false (with the cause) when it has none or too
// large a one.
bool DownloadJob::HeadOfFreshFile(const ResponseHead& head) {
  if (!head.contentLength || *head.contentLength > std::numeric_limits<std::uint32_t>::max()) {
    // Without a length a complete file cannot be told from a cut one.
    return Cause("no Content-Length from", urlText_);
  }
  if (*head.contentLength > maxBytes_) {
    return Cause("a file of " + std::to_string(*head.contentLength) + " bytes, over the " + std::to_string(maxBytes_) +
                     " allowed, from",
                 urlText_, {}, FailureKind::kRefused, head.status);
  }
  total_ = static_cast<std::uint32_t>(*head.contentLength);
  return true;
}

bool DownloadJob::OnBody(const char* data, std::size_t size) {
  if (verdict_ != Verdict::Writing) return true;
  while (size > 0) {
    if (fileBytesDone_ >= total_) return Stop(Verdict::Complete);  // more than the file: ignore the rest
    const std::size_t piece = std::min({size, kChunkBytes, std::size_t{total_ - fileBytesDone_}});
    if (!WriteChunk(data, piece)) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

bool DownloadJob::WriteChunk(const char* data, std::size_t size) {
  if (!file_->Write(data, size)) {
    LocalCause("cannot write", platform::WideToUtf8(localPath_), platform::LastSystemError());
    return Stop(Verdict::Failed);
  }
  if (tap_) tap_->Add(localPath_, data, size);
  const auto n = static_cast<std::uint32_t>(size);
  fileBytesDone_ += n;
  brought_ += n;
  if (s_.callback) s_.callback(s_.callbackContext, fileBytesDone_, total_);
  counters_.bytesDone += n;
  s_.receivedBytes += n;
  if (keepRecord_) {
    record_.bytesDone = fileBytesDone_;
    StoreRecord();
    if (!WriteRecord()) {
      LocalCause("cannot write the resume record to", platform::PathToUtf8(s_.context.RecordFilePath()),
                 platform::LastSystemError());
      return Stop(Verdict::Failed);
    }
  }
  s_.progress.Set();  // once the figures and the record tell of this chunk
  if (s_.StopRequested()) return Stop(Verdict::Failed);
  return true;
}

// Brings the file's slot in download.ifo up to the record. From chunk to chunk only the bytes
// done move: once the slot holds the rest of the record, those four bytes alone are rewritten
// in place. A run killed at any point leaves the slot with the old count or the new one, and
// either names bytes that are in the local file.
bool DownloadJob::WriteRecord() {
  if (!recordFile_) return false;
  if (slotHolds_ && DiffersOnlyInBytesDone(*slotHolds_, record_)) {
    const auto bytes = EncodeBytesDone(record_.bytesDone);
    if (!recordFile_->WriteAt(*slot_, bytes.data(), bytes.size())) return false;
  } else {
    slotHolds_.reset();  // a write that fails part way leaves the slot unknown
    const auto bytes = EncodeRecord(record_);
    if (!recordFile_->WriteAt(*slot_, bytes.data(), bytes.size())) return false;
  }
  slotHolds_ = record_;
  return true;
}

void DownloadJob::StoreRecord() { s_.context.records.Store(recordKey_, record_); }

// Drops the partial file's bytes and its resume point: the file is fetched from byte 0.
bool DownloadJob::StartOver() {
  ForgetPartialFile();
  if (keepRecord_) StoreRecord();
  return (file_->Truncate(0) && file_->Seek(0) && BeginTap()) ||
         LocalCause("cannot start again", platform::WideToUtf8(localPath_), platform::LastSystemError());
}

void DownloadJob::ForgetPartialFile() {
  resumeFrom_ = 0;
  SetDone(0);
}

void DownloadJob::SetTotal(std::uint32_t total) {
  total_ = total;
  counters_.progressTotal = total;
  record_.totalSize = total;
}

void DownloadJob::SetDone(std::uint32_t done) {
  counters_.bytesDone = done;
  fileBytesDone_ = done;
  record_.bytesDone = done;
}

// Names why the file failed; always false.
bool DownloadJob::Cause(std::string what, std::string subject, std::error_code error, FailureKind kind, long status) {
  failure_ = FetchFailure{{std::move(what), std::move(subject), "", error}, kind, status};
  NoteFailure(s_, *failure_);
  return false;
}

// The local file cannot be written: asking the server again cannot help.
bool DownloadJob::LocalCause(std::string what, std::string subject, std::error_code error) {
  return Cause(std::move(what), std::move(subject), error, FailureKind::kLocal);
}

bool DownloadJob::Stop(Verdict verdict) {
  verdict_ = verdict;
  return false;
}

DownloadJob::Step DownloadJob::Succeed() {
  // A failure before a successful try is no cause of anything (the worker answers for its
  // files: another of them may be failing still).
  if (!slot_) s_.lastFailure.Clear();
  file_->Close();
  if (tap_) tap_->Complete(localPath_);
  record_.finished = 1;
  record_.active = 0;
  if (keepRecord_) StoreRecord();
  recordFile_.reset();
  return Step::kArrived;
}

DownloadJob::Step DownloadJob::Fail() {
  file_.reset();
  if (keepRecord_) StoreRecord();
  recordFile_.reset();
  return Step::kFailed;
}

void NoteFailure(ClientState& state, const FetchFailure& failure) {
  platform::DebugOutput(platform::Utf8ToWide(failure.failure.Text() + "\n"));
  RecallFailure(state, failure);
}

void RecallFailure(ClientState& state, const FetchFailure& failure) {
  state.lastFailureKind = failure.kind;
  state.lastFailureStatus = failure.status;
  state.lastFailure.Replace(failure.failure);
}

}  // namespace net
