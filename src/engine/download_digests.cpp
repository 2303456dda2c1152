#include "engine/download_digests.h"

#include <algorithm>
#include <utility>

#include "platform/thread.h"

namespace engine {
namespace {

// Enough for the hashing to keep up at any rate the transfers reach, little memory: a few
// buffers on their way to the hashing thread, besides the one each file is filling.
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
  filling_.erase(std::u16string(localPath));  // bytes of a start that was never completed
  Push({Job::Kind::kBegin, std::u16string(localPath), kept, {}, std::nullopt});
}

void DownloadDigests::Add(std::u16string_view localPath, const char* data, std::size_t size) {
  auto found = filling_.find(localPath);
  if (found == filling_.end()) found = filling_.emplace(std::u16string(localPath), std::vector<char>()).first;
  while (size > 0) {
    if (found->second.capacity() == 0) found->second = SpareBuffer();
    std::vector<char>& filling = found->second;
    const std::size_t piece = std::min(size, filling.capacity() - filling.size());
    filling.insert(filling.end(), data, data + piece);
    data += piece;
    size -= piece;
    if (filling.size() == filling.capacity()) FlushFilling(found->first);
  }
}

void DownloadDigests::Complete(std::u16string_view localPath) {
  const std::u16string path(localPath);
  FlushFilling(path);
  filling_.erase(path);
  // Taken now, as the worker leaves the file: whatever changes it later makes it another file.
  std::optional<std::int64_t> written = platform::LastWriteTime(platform::PathFromWide(localPath));
  Push({Job::Kind::kComplete, path, 0, {}, written});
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

void DownloadDigests::FlushFilling(const std::u16string& path) {
  const auto found = filling_.find(path);
  if (found == filling_.end() || found->second.empty()) return;
  Push({Job::Kind::kBytes, path, 0, std::exchange(found->second, {}), std::nullopt});
}

// A buffer the hashing thread is done with, or a new one. New ones are made while there are
// fewer than a few besides those the files are filling: then at least a few are always on
// their way back, and no file waits for one that another file holds.
std::vector<char> DownloadDigests::SpareBuffer() {
  const auto holding = static_cast<std::size_t>(
      std::count_if(filling_.begin(), filling_.end(), [](const auto& file) { return file.second.capacity() > 0; }));
  std::unique_lock hold(lock_);
  if (spare_.empty() && buffers_ < kBuffers + holding) {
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
      hashing_.erase(job.path);  // no digest kept: the check reads the file itself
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
      auto file = std::make_unique<Hashing>();
      file->ok = job.kept == 0 || file->hasher.AddFromFile(platform::PathFromWide(job.path), job.kept);
      hashing_[job.path] = std::move(file);
      return;
    }
    case Job::Kind::kBytes:
      if (const auto found = hashing_.find(job.path); found != hashing_.end() && found->second->ok) {
        found->second->hasher.Add(job.bytes.data(), job.bytes.size());
      }
      return;
    case Job::Kind::kComplete: {
      const auto found = hashing_.find(job.path);
      if (found == hashing_.end()) return;
      const std::unique_ptr<Hashing> file = std::move(found->second);
      hashing_.erase(found);
      if (!file->ok || !job.written) return;
      const Kept kept{file->hasher.Finish(), *job.written};
      std::lock_guard hold(lock_);
      kept_[job.path] = kept;
      return;
    }
  }
}

}  // namespace engine
