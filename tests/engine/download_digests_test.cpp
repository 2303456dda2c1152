#include "engine/download_digests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "support/sandbox.h"

namespace engine {
namespace {

// Plays the download worker: appends a file's bytes in the worker's pieces and hands each piece
// to the tap once it is written, and closes the file before it tells the tap it is complete.
class Worker {
 public:
  Worker(DownloadDigests& tap, platform::Path file) : tap_(tap), file_(std::move(file)) {}

  // Starts the file over (kept == 0) or continues it after its first `kept` bytes on disk.
  void Start(std::uint64_t kept) {
    out_.close();
    if (!std::filesystem::exists(file_)) Store("");
    if (std::filesystem::file_size(file_) > kept) std::filesystem::resize_file(file_, kept);
    out_.open(file_, std::ios::binary | std::ios::app);
    tap_.Begin(platform::PathToWide(file_), kept);
  }
  void Send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) SendPiece(bytes.substr(at, kPiece));
  }
  void SendPiece(const std::string& piece) {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out_.flush();
    tap_.Add(platform::PathToWide(file_), piece.data(), piece.size());
  }
  void Complete() {
    out_.close();
    tap_.Complete(platform::PathToWide(file_));
  }
  void Store(std::string_view bytes) const { ASSERT_TRUE(platform::WriteWholeFile(file_, bytes)); }

 public:
  static constexpr std::size_t kPiece = 10240;

 private:
  DownloadDigests& tap_;
  platform::Path file_;
  std::ofstream out_;
};

class DownloadDigestsTest : public testsupport::Sandbox {};

// Whatever way the file came to be on disk, the digest made on the way is the digest of the
// bytes on disk, or there is none and the check reads the file itself. The files span several of
// the hashing thread's buffers, so that a digest asked for at once must wait for it.
TEST_F(DownloadDigestsTest, TheDigestMadeOnTheWayIsOfTheBytesOnDisk) {
  const std::string first = testsupport::NoiseBytes(3 << 20, 1);
  const std::string second = testsupport::NoiseBytes((1 << 20) + 12345, 2);
  const struct {
    const char* what;
    std::function<void(Worker&)> download;
    bool digestKept;
  } cases[] = {
      {"fetched whole", [&](Worker& w) { w.Start(0), w.Send(first), w.Complete(); }, true},
      {"resumed after a kept part",
       [&](Worker& w) {
         w.Store(first.substr(0, 777777));
         w.Start(777777), w.Send(first.substr(777777)), w.Complete();
       },
       true},
      {"started over after some bytes",
       [&](Worker& w) { w.Start(0), w.Send(second), w.Start(0), w.Send(first), w.Complete(); }, true},
      {"a kept part shorter than the record says",
       [&](Worker& w) { w.Store("short"), w.Start(100000), w.Send(first), w.Complete(); }, false},
      {"never completed", [&](Worker& w) { w.Start(0), w.Send(first); }, false},
      {"changed after it was completed",
       [&](Worker& w) { w.Start(0), w.Send(first), w.Complete(), w.Store(second); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Path file = dir() / platform::PathFromUtf8(std::string(c.what) + ".p");
    DownloadDigests digests;
    Worker worker(digests, file);
    c.download(worker);

    const std::optional<signing::FileDigest> made = digests.Of(file);
    ASSERT_EQ(made.has_value(), c.digestKept);
    if (made) {
      EXPECT_EQ(made->hash, signing::DigestFile(file)->hash);
    }
  }
}

// The worker goes on to the next file while the last one is hashed: each file keeps its own
// digest, and a file left incomplete between them leaves none of its bytes in the next one.
TEST_F(DownloadDigestsTest, EachFileOfASessionKeepsItsOwnDigest) {
  DownloadDigests digests;
  const std::string names[] = {"a.p", "left.p", "b.p", "c.p"};
  for (unsigned i = 0; i < 4; ++i) {
    Worker worker(digests, dir() / platform::PathFromUtf8(names[i]));
    worker.Start(0);
    worker.Send(testsupport::NoiseBytes((i + 1) * 300000, i));
    if (names[i] != "left.p") worker.Complete();
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const platform::Path file = dir() / platform::PathFromUtf8(name);
    const std::optional<signing::FileDigest> made = digests.Of(file);
    if (name == "left.p") {
      EXPECT_FALSE(made);
    } else {
      ASSERT_TRUE(made);
      EXPECT_EQ(made->hash, signing::DigestFile(file)->hash);
    }
  }
}

// The worker writes several files at once, more than the hashing thread has buffers: their
// pieces interleave, and each file's digest is of its own bytes only.
TEST_F(DownloadDigestsTest, FilesArrivingAtOnceKeepTheirOwnDigests) {
  constexpr unsigned kFiles = 7;
  DownloadDigests digests;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::string> bodies;
  for (unsigned i = 0; i < kFiles; ++i) {
    workers.push_back(std::make_unique<Worker>(digests, dir() / platform::PathFromUtf8("f" + std::to_string(i) + ".p")));
    bodies.push_back(testsupport::NoiseBytes(400000 + i * 70001, i + 10));
    workers[i]->Start(0);
  }
  for (std::size_t at = 0;; at += Worker::kPiece) {
    bool more = false;
    for (unsigned i = 0; i < kFiles; ++i) {
      if (at >= bodies[i].size()) continue;
      workers[i]->SendPiece(bodies[i].substr(at, Worker::kPiece));
      more = true;
    }
    if (!more) break;
  }
  for (unsigned i = 0; i < kFiles; ++i) {
    if (i != 3) workers[i]->Complete();  // the fourth is cut short
  }
  for (unsigned i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    const platform::Path file = dir() / platform::PathFromUtf8("f" + std::to_string(i) + ".p");
    const std::optional<signing::FileDigest> made = digests.Of(file);
    ASSERT_EQ(made.has_value(), i != 3);
    if (made) {
      EXPECT_EQ(made->hash, signing::DigestFile(file)->hash);
    }
  }
}

}  // namespace
}  // namespace engine
