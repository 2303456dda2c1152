#include "engine/download_digests.h"

#include <algorithm>
#include <utility>

#include "platform/thread.h"

namespace engine {
namespace {

// Enough for the hashing to keep up at any rate the transfer reaches, little memory.
constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr std::size_t kBuffers = 4;

}  // namespace

DownloadDigests::~DownloadDigests() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DownloadDigests::Begin(std::u16string_view localPath, std::uint64_t kept) {
  if (!thread_.joinable()) thread_ = platform::StartThread([this] { HashJobs(); });
  filling_.clear();  // bytes of a file that was never completed
  Push({Job::Kind::kBegin, std::u16string(localPath), kept, {}, std::nullopt});
}

void DownloadDigests::Add(const char* data, std::size_t size) {
  while (size > 0) {
    if (filling_.capacity() == 0) filling_ = SpareBuffer();
    const std::size_t piece = std::min(size, filling_.capacity() - filling_.size());
    filling_.insert(filling_.end(), data, data + piece);
    data += piece;
    size -= piece;
    if (filling_.size() == filling_.capacity()) FlushFilling();
  }
}

void DownloadDigests::Complete(std::u16string_view localPath) {
  FlushFilling();
  // Taken now, as the worker leaves the file: whatever changes it later makes it another file.
  std::optional<std::int64_t> written = platform::LastWriteTime(platform::PathFromWide(localPath));
  Push({Job::Kind::kComplete, std::u16string(localPath), 0, {}, written});
}

std::optional<signing::FileDigest> DownloadDigests::Of(const platform::Path& file) const {
  std::unique_lock hold(lock_);
  const std::uint64_t handedOver = queued_;
  changed_.wait(hold, [&] { return done_ >= handedOver || stopping_; });
  const auto found = kept_.find(platform::PathToWide(file));
  if (found == kept_.end()) return std::nullopt;
  const Kept& kept = found->second;
  if (platform::FileLength(file) != kept.digest.size || platform::LastWriteTime(file) != kept.written) {
    return std::nullopt;
  }
  return kept.digest;
}

void DownloadDigests::Push(Job job) {
  {
    std::lock_guard hold(lock_);
    jobs_.push_back(std::move(job));
    ++queued_;
  }
  changed_.notify_all();
}

void DownloadDigests::FlushFilling() {
  if (filling_.empty()) return;
  Push({Job::Kind::kBytes, {}, 0, std::exchange(filling_, {}), std::nullopt});
}

// A buffer the hashing thread is done with, or a new one while there are fewer than a few.
std::vector<char> DownloadDigests::SpareBuffer() {
  std::unique_lock hold(lock_);
  if (spare_.empty() && buffers_ < kBuffers) {
    ++buffers_;
    hold.unlock();
    std::vector<char> buffer;
    buffer.reserve(kBufferBytes);
    return buffer;
  }
  changed_.wait(hold, [&] { return !spare_.empty(); });
  std::vector<char> buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void DownloadDigests::HashJobs() {
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    try {
      Hash(job);
    } catch (...) {
      hashing_ = false;  // no digest kept: the check reads the file itself
    }
    hold.lock();
    if (job.kind == Job::Kind::kBytes) {
      job.bytes.clear();
      spare_.push_back(std::move(job.bytes));
    }
    ++done_;
    changed_.notify_all();
  }
}

void DownloadDigests::Hash(Job& job) {
  switch (job.kind) {
    case Job::Kind::kBegin: {
      {
        std::lock_guard hold(lock_);
        kept_.erase(job.path);  // whatever was kept of it is no longer the file
      }
      hasher_.Restart();
      hashing_ = job.kept == 0 || hasher_.AddFromFile(platform::PathFromWide(job.path), job.kept);
      return;
    }
    case Job::Kind::kBytes:
      if (hashing_) hasher_.Add(job.bytes.data(), job.bytes.size());
      return;
    case Job::Kind::kComplete: {
      if (!std::exchange(hashing_, false) || !job.written) return;
      const Kept kept{hasher_.Finish(), *job.written};
      std::lock_guard hold(lock_);
      kept_[job.path] = kept;
      return;
    }
  }
}

}  // namespace engine
