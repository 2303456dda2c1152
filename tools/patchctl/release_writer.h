// The files a release puts on the patch server, written in bounded chunks: zlib streams of
// single files, a zip of data pack entries, and the staging folder whose content replaces the
// served files only when all of it is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace patchctl {

// Where compressed bytes go: a file, or a counter when only the size is wanted (--dry-run).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool Write(const void* bytes, std::size_t size) = 0;
  virtual bool Seek(std::uint64_t position) = 0;
  std::uint64_t position() const { return position_; }
  std::uint64_t size() const { return size_; }

 protected:
  void Advance(std::uint64_t bytes);
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

std::unique_ptr<OutputSink> CountingSink();
// Creates (or truncates) the file; nullptr when it cannot be created.
std::unique_ptr<OutputSink> FileSink(const platform::Path& path);

// Bytes of input consumed, for progress on a terminal.
using WriteProgress = std::function<void(std::uint64_t bytes)>;

// Writes the zlib stream of a whole file. Throws CommandError when reading or writing fails.
void DeflateFile(const platform::Path& source, OutputSink& out, const WriteProgress& progress);

// A zip archive written entry by entry, each deflated as it is read.
class ZipWriter {
 public:
  // Throws CommandError when the archive cannot be started.
  explicit ZipWriter(OutputSink& out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds size bytes read from the file's current position under the UTF-8 name.
  void Add(std::string_view utf8Name, platform::File& content, std::uint32_t size, const WriteProgress& progress);
  void Finish();

 private:
  void* zip_ = nullptr;
  OutputSink& out_;
};

// A folder inside the served tree that receives a release's files; Commit moves them to their
// places and puts patchinfo.pfo in place last. Whatever fails, the served tree is left as it was.
class StagedRelease {
 public:
  // Creates the staging folder (an earlier one of the same name is removed first). Throws
  // CommandError when it cannot be created.
  StagedRelease(const platform::Path& serverRoot, const std::string& folderName);
  ~StagedRelease();  // removes the staging folder
  StagedRelease(const StagedRelease&) = delete;
  StagedRelease& operator=(const StagedRelease&) = delete;

  // Where the patch file `name` ("/" separated) is written; its folders are created.
  platform::Path PathOf(const std::string& name);
  void Forget(const std::string& name);  // a staged file that is not published after all

  // Moves every staged file over its place and writes patchinfo.pfo. On failure, puts back
  // every file already moved and throws CommandError.
  void Commit(std::string_view patchInfoBytes);

 private:
  struct Move {
    platform::Path target;
    platform::Path backup;  // empty when there was nothing to keep
  };
  void PublishOne(const std::string& name, std::vector<Move>& done);
  void Undo(const std::vector<Move>& done);

  platform::Path serverRoot_;
  platform::Path folder_;
  std::vector<std::string> names_;
};

}  // namespace patchctl
