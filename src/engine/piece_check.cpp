/*
 * Checks ranges of files against their hashes on several threads that share one atomic counter:
 * each thread claims the next unclaimed range, so ranges start in list order and each is read by
 * exactly one thread through its own RangeReader.
 */
#include "engine/piece_check.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/thread.h"
#include "signing/release_manifest.h"
#include "store/chunker.h"

namespace engine {
namespace {

// One checking thread: its file kept open between ranges of the same file, its one buffer.
class RangeReader {
 public:
  RangeReader() : buffer_(store::kMaxPieceBytes) {}

  bool Holds(const RangeCheck& range) {
    // A file that cannot be opened, or that ends before the range does, leaves the range bad
    // rather than raising an error.
    if (!Open(range.file) || !file_->Seek(range.offset)) return false;
    if (range.size > buffer_.size()) buffer_.resize(range.size);
    if (!file_->ReadExact(buffer_.data(), range.size)) return false;
    hasher_.Add(buffer_.data(), range.size);
    return hasher_.Finish().hash == range.hash;
  }

 private:
  bool Open(const platform::Path& path) {
    if (file_ && path == path_) return true;
    file_ = platform::File::Open(path, platform::File::Mode::Read);
    path_ = path;
    return file_.has_value();
  }

  std::vector<std::uint8_t> buffer_;
  std::optional<platform::File> file_;
  platform::Path path_;
  signing::Hasher hasher_;
};

}  // namespace

// hardware_concurrency() reports 0 when it cannot tell; the clamp turns that into 1.
unsigned CheckThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

void CheckRanges(std::vector<RangeCheck>& ranges, const CheckProgress& progress, const std::atomic<bool>& stop) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    RangeReader reader;
    for (std::size_t i; !stop && (i = next++) < ranges.size();) {
      ranges[i].good = reader.Holds(ranges[i]);
      if (progress) progress(ranges[i].size);
    }
  };
  std::vector<std::thread> helpers;
  // Threads, the caller included, number min(CheckThreads(), ranges.size()): with four cores and
  // two ranges, i=1 starts one helper and i=2 stops at 2 > 2.
  for (unsigned i = 1; i < CheckThreads() && ranges.size() > i; ++i) helpers.push_back(platform::StartThread(work));
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace engine
