// The digests of the files the download worker writes, made as their bytes arrive (the kept part
// of a resumed file read once first), so that the release check reads no downloaded file a
// second time. Internal to the engine.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "platform/files.h"
#include "signing/release_manifest.h"

namespace engine {

class DownloadDigests final : public net::IFileTap {
 public:
  // net::IFileTap, on the worker's thread.
  void Begin(std::u16string_view localPath, std::uint64_t kept) override;
  void Add(const char* data, std::size_t size) override;
  void Complete(std::u16string_view localPath) override;

  // The digest of the file as the worker completed it, while the file on disk is still that one
  // (its size and last-write time unchanged); nullopt otherwise.
  std::optional<signing::FileDigest> Of(const platform::Path& file) const;

 private:
  struct Kept {
    signing::FileDigest digest;
    std::int64_t written = 0;  // last-write time when the worker completed it
  };

  signing::Hasher hasher_;  // of the file being written
  bool hashing_ = false;    // false when its kept part could not be read
  mutable std::mutex lock_;
  std::map<std::u16string, Kept> kept_;
};

}  // namespace engine
