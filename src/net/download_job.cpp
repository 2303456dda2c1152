// One call of CHttp::DownloadFile: resume lookup, local file, attempts, chunked transfer with a
// resume record after every chunk, and the clean-up of success and failure.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "net/client_state.h"
#include "net/local_file.h"
#include "net/url.h"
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

class DownloadJob final : public ResponseSink {
 public:
  DownloadJob(ClientState& state, std::u16string_view localPath, bool keepRecord, std::uint64_t maxBytes)
      : s_(state), localPath_(localPath), maxBytes_(maxBytes), keepSlot_(keepRecord),
        recordPath_(keepRecord ? s_.context.RecordPathOf(localPath) : std::nullopt),
        keepRecord_(recordPath_.has_value()), recordKey_(keepRecord_ ? RecordKey(*recordPath_) : std::u16string()),
        tap_(keepRecord ? s_.tap.load() : nullptr) {}

  bool Run(std::u16string& url) {
    url_ = platform::WideToUtf8(url);
    record_.active = 1;
    if (keepRecord_) recordFile_ = platform::File::Open(s_.context.RecordFilePath(), platform::File::Mode::WriteExisting);
    if (LookUpRecord()) return SkipCompletedFile();
    if (!OpenLocal()) return Fail();
    std::replace(url.begin(), url.end(), u'\\', u'/');
    return Fetch(ParseUrl(url)) ? Succeed() : Fail();
  }

 private:
  enum class Verdict { Waiting, Writing, BadStatus, RestartFresh, Complete, Failed };

  // Fills the counters from the file's record; true when the record says it is complete.
  bool LookUpRecord() {
    s_.total = s_.fileBytesDone = 0;
    s_.bytesDone = 0;
    s_.progressTotal = 0;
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

  bool SkipCompletedFile() {
    s_.recordOffset += kRecordSize;  // only a kept record says a file is complete
    recordFile_.reset();
    return true;
  }

  bool OpenLocal() {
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
  bool BeginTap() {
    if (tap_) tap_->Begin(localPath_, resumeFrom_);
    return true;
  }

  // One request; only a range the server will not continue asks again, for the whole file.
  bool Fetch(const ParsedUrl& url) {
    if (url.server.port == 0) return Cause("no port in the address", url_, {}, FailureKind::kRefused);
    for (;;) {
      verdict_ = Verdict::Waiting;
      const HttpRequest request{RequestUrl(url), HeaderBlock(resumeFrom_)};
      const TransferResult result = s_.curl.Get(request, *this, s_.Limits());
      if (verdict_ == Verdict::Writing && result == TransferResult::Complete) {
        return s_.fileBytesDone == s_.total || Cause("the body ended early from", url_);
      }
      if (verdict_ == Verdict::Complete) return true;
      if (s_.StopRequested()) return false;  // the owner's stop is no failure of the transfer
      if (verdict_ == Verdict::Failed) return false;
      if (result == TransferResult::Stalled) return Cause("no data within the stall timeout from", url_);
      if (verdict_ == Verdict::Writing) return Cause("the transfer broke off from", url_);
      if (verdict_ == Verdict::BadStatus) {
        return Cause("status " + std::to_string(status_) + " from", url_, {}, KindOfStatus(status_), status_);
      }
      if (verdict_ == Verdict::Waiting) return Cause("no response from", url_);
      if (!StartOver()) return false;  // RestartFresh
    }
  }

  // ResponseSink
  bool OnHead(const ResponseHead& head) override {
    status_ = head.status;
    if (head.status < 200 || head.status > 299) {
      verdict_ = resumeFrom_ > 0 && head.status == 416 ? Verdict::RestartFresh : Verdict::BadStatus;
      return true;  // an error body is read and dropped, so the connection stays usable
    }
    if (resumeFrom_ > 0 && head.status != 206) {
      // The server ignored the range: this body is the whole file, written from byte 0.
      if (!StartOver()) return Stop(Verdict::Failed);  // StartOver names its cause
    } else if (resumeFrom_ > 0 && !RangeContinues(head.contentRange, resumeFrom_, s_.total)) {
      return Stop(Verdict::RestartFresh);
    }
    if (resumeFrom_ == 0) {
      if (!head.contentLength || *head.contentLength > std::numeric_limits<std::uint32_t>::max()) {
        // Without a length a complete file cannot be told from a cut one.
        Cause("no Content-Length from", url_);
        return Stop(Verdict::Failed);
      }
      if (*head.contentLength > maxBytes_) {
        Cause("a file of " + std::to_string(*head.contentLength) + " bytes, over the " + std::to_string(maxBytes_) +
                  " allowed, from",
              url_, {}, FailureKind::kRefused, head.status);
        return Stop(Verdict::Failed);
      }
      s_.total = static_cast<std::uint32_t>(*head.contentLength);
    }
    if (localPath_ == kNewPatcherFileName) s_.progressTotal = s_.total;
    if (keepSlot_) SetTotal(s_.total);
    verdict_ = Verdict::Writing;
    return true;
  }

  bool OnBody(const char* data, std::size_t size) override {
    if (verdict_ != Verdict::Writing) return true;
    while (size > 0) {
      if (s_.fileBytesDone >= s_.total) return Stop(Verdict::Complete);  // more than the file: ignore the rest
      const std::size_t piece = std::min({size, kChunkBytes, std::size_t{s_.total - s_.fileBytesDone}});
      if (!WriteChunk(data, piece)) return false;
      data += piece;
      size -= piece;
    }
    return true;
  }

  bool ShouldStop() override { return s_.StopRequested(); }

  bool WriteChunk(const char* data, std::size_t size) {
    if (!file_->Write(data, size)) {
      LocalCause("cannot write", platform::WideToUtf8(localPath_), platform::LastSystemError());
      return Stop(Verdict::Failed);
    }
    if (tap_) tap_->Add(data, size);
    const auto n = static_cast<std::uint32_t>(size);
    s_.fileBytesDone += n;
    if (s_.callback) s_.callback(s_.callbackContext, s_.fileBytesDone, s_.total);
    s_.bytesDone += n;
    s_.receivedBytes += n;
    if (keepRecord_) {
      record_.bytesDone = s_.bytesDone;
      StoreRecord();
      if (!WriteRecord()) {
        LocalCause("cannot write the resume record to", platform::PathToUtf8(s_.context.RecordFilePath()),
                   platform::LastSystemError());
        return Stop(Verdict::Failed);
      }
    }
    s_.progress.Set();  // once the counters and the record tell of this chunk
    if (s_.StopRequested()) return Stop(Verdict::Failed);
    return true;
  }

  // Brings the file's slot in download.ifo up to the record. From chunk to chunk only the bytes
  // done move: once the slot holds the rest of the record, those four bytes alone are rewritten
  // in place. A run killed at any point leaves the slot with the old count or the new one, and
  // either names bytes that are in the local file.
  bool WriteRecord() {
    if (!recordFile_) return false;
    if (slotHolds_ && DiffersOnlyInBytesDone(*slotHolds_, record_)) {
      const auto bytes = EncodeBytesDone(record_.bytesDone);
      if (!recordFile_->WriteAt(s_.recordOffset, bytes.data(), bytes.size())) return false;
    } else {
      slotHolds_.reset();  // a write that fails part way leaves the slot unknown
      const auto bytes = EncodeRecord(record_);
      if (!recordFile_->WriteAt(s_.recordOffset, bytes.data(), bytes.size())) return false;
    }
    slotHolds_ = record_;
    return true;
  }

  void StoreRecord() { s_.context.records.Store(recordKey_, record_); }

  // Drops the partial file's bytes and its resume point: the file is fetched from byte 0.
  bool StartOver() {
    ForgetPartialFile();
    if (keepRecord_) StoreRecord();
    return (file_->Truncate(0) && file_->Seek(0) && BeginTap()) ||
           LocalCause("cannot start again", platform::WideToUtf8(localPath_), platform::LastSystemError());
  }

  void ForgetPartialFile() {
    resumeFrom_ = 0;
    SetDone(0);
  }

  void SetTotal(std::uint32_t total) {
    s_.total = total;
    s_.progressTotal = total;
    record_.totalSize = total;
  }

  void SetDone(std::uint32_t done) {
    s_.bytesDone = done;
    s_.fileBytesDone = done;
    record_.bytesDone = done;
  }

  // Names why the file failed; always false.
  bool Cause(std::string what, std::string subject, std::error_code error = {},
             FailureKind kind = FailureKind::kTransient, long status = 0) {
    NoteFailure(s_, {std::move(what), std::move(subject), "", error}, kind, status);
    return false;
  }
  // The local file cannot be written: asking the server again cannot help.
  bool LocalCause(std::string what, std::string subject, std::error_code error) {
    return Cause(std::move(what), std::move(subject), error, FailureKind::kLocal);
  }

  bool Stop(Verdict verdict) {
    verdict_ = verdict;
    return false;
  }

  bool Succeed() {
    s_.lastFailure.Clear();  // a failure before a successful try is no cause of anything
    if (keepSlot_) s_.recordOffset += kRecordSize;
    file_->Close();
    if (tap_) tap_->Complete(localPath_);
    record_.finished = 1;
    record_.active = 0;
    if (keepRecord_) StoreRecord();
    recordFile_.reset();
    return true;
  }

  bool Fail() {
    file_.reset();
    if (keepRecord_) StoreRecord();
    recordFile_.reset();
    return false;
  }

  ClientState& s_;
  const std::u16string localPath_;
  const std::uint64_t maxBytes_;
  std::optional<platform::File> file_;
  std::optional<platform::File> recordFile_;  // download.ifo, open while the record is kept
  DownloadRecord record_;
  std::optional<DownloadRecord> slotHolds_;  // what this job last wrote to its slot
  // A worker's file has a slot in download.ifo; its record is kept there unless its path fits
  // the record in no form, and then the file is fetched whole each time.
  const bool keepSlot_;
  const std::optional<std::u16string> recordPath_;
  const bool keepRecord_;
  const std::u16string recordKey_;  // of the record in the table
  IFileTap* const tap_;  // of a worker's file
  std::uint32_t resumeFrom_ = 0;  // where the local file continues; 0 for a download from the start
  Verdict verdict_ = Verdict::Waiting;
  long status_ = 0;  // of the latest response
  std::string url_;  // as the failures name it
};

}  // namespace

void NoteFailure(ClientState& state, platform::Failure failure, FailureKind kind, long status) {
  platform::DebugOutput(platform::Utf8ToWide(failure.Text() + "\n"));
  state.lastFailureKind = kind;
  state.lastFailureStatus = status;
  state.lastFailure.Replace(std::move(failure));
}

bool DownloadOneFile(ClientState& state, std::u16string& url, std::u16string_view localPath,
                     bool keepRecord, std::uint64_t maxBytes) {
  try {
    std::lock_guard guard(state.transferLock);
    DownloadJob job(state, localPath, keepRecord, maxBytes);
    return job.Run(url);
  } catch (const std::exception& error) {
    NoteFailure(state, {std::string("unexpected error: ") + error.what(), platform::WideToUtf8(url), "", {}});
    return false;  // no error leaves the client
  } catch (...) {
    NoteFailure(state, {"unexpected error", platform::WideToUtf8(url), "", {}});
    return false;
  }
}

}  // namespace net
