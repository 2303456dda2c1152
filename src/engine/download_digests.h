// The digests of the files the download worker writes, made as their bytes arrive (the kept part
// of a resumed file read once first), so that the release check reads no downloaded file a
// second time. The worker writes several files at once: each has a hasher of its own. The
// hashing runs on a thread of its own, fed through a few reused buffers, so that it overlaps the
// transfers instead of adding to them. Internal to the engine.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "platform/files.h"
#include "signing/release_manifest.h"

namespace engine {

class DownloadDigests final : public net::IFileTap {
 public:
  DownloadDigests() = default;
  ~DownloadDigests() override;  // drops what is not hashed yet; the worker is stopped by then
  DownloadDigests(const DownloadDigests&) = delete;
  DownloadDigests& operator=(const DownloadDigests&) = delete;

  // net::IFileTap, on the worker's thread. Add waits only while every buffer is being hashed.
  void Begin(std::u16string_view localPath, std::uint64_t kept) override;
  void Add(std::u16string_view localPath, const char* data, std::size_t size) override;
  void Complete(std::u16string_view localPath) override;

  // The digest of the file as the worker completed it, while the file on disk is still that one
  // (its size and last-write time unchanged); nullopt otherwise. Waits for the hashing of what
  // the worker handed over before the call.
  std::optional<signing::FileDigest> Of(const platform::Path& file) const;

 private:
  struct Job {
    enum class Kind { kBegin, kBytes, kComplete } kind;
    std::u16string path;
    std::uint64_t kept = 0;   // kBegin: bytes already on disk
    std::vector<char> bytes;  // kBytes
    std::optional<std::int64_t> written;  // kComplete: the file's last-write time as completed
  };
  struct Kept {
    signing::FileDigest digest;
    std::int64_t written = 0;  // last-write time when the worker completed it
  };
  // A file being hashed, on the hashing thread.
  struct Hashing {
    signing::Hasher hasher;
    bool ok = false;  // false when its kept part could not be read
  };

  void Push(Job job);
  void FlushFilling(const std::u16string& path);
  std::vector<char> SpareBuffer();
  void HashJobs();  // the hashing thread
  void Hash(Job& job);

  // The worker's side: each file's bytes not handed over yet.
  std::map<std::u16string, std::vector<char>, std::less<>> filling_;
  std::thread thread_;  // started by the first file

  // Shared, under lock_.
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<std::vector<char>> spare_;  // buffers hashed, to be filled again
  std::size_t buffers_ = 0;               // made so far
  std::uint64_t queued_ = 0;              // jobs handed over
  std::uint64_t done_ = 0;                // jobs hashed
  bool stopping_ = false;
  std::map<std::u16string, Kept> kept_;

  // The hashing thread's.
  std::map<std::u16string, std::unique_ptr<Hashing>> hashing_;
};

}  // namespace engine
