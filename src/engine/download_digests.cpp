#include "engine/download_digests.h"

namespace engine {

void DownloadDigests::Begin(std::u16string_view localPath, std::uint64_t kept) {
  {
    std::lock_guard hold(lock_);
    kept_.erase(std::u16string(localPath));  // whatever was kept of it is no longer the file
  }
  hasher_.Restart();
  hashing_ = kept == 0 || hasher_.AddFromFile(platform::PathFromWide(localPath), kept);
}

void DownloadDigests::Add(const char* data, std::size_t size) {
  if (hashing_) hasher_.Add(data, size);
}

void DownloadDigests::Complete(std::u16string_view localPath) {
  if (!hashing_) return;
  hashing_ = false;
  const signing::FileDigest digest = hasher_.Finish();
  const std::optional<std::int64_t> written = platform::LastWriteTime(platform::PathFromWide(localPath));
  if (!written) return;
  std::lock_guard hold(lock_);
  kept_[std::u16string(localPath)] = {digest, *written};
}

std::optional<signing::FileDigest> DownloadDigests::Of(const platform::Path& file) const {
  std::lock_guard hold(lock_);
  const auto found = kept_.find(platform::PathToWide(file));
  if (found == kept_.end()) return std::nullopt;
  const Kept& kept = found->second;
  if (platform::FileLength(file) != kept.digest.size || platform::LastWriteTime(file) != kept.written) {
    return std::nullopt;
  }
  return kept.digest;
}

}  // namespace engine
