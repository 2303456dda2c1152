// The files a release puts on the patch server, written in bounded chunks: zlib streams of
// single files and a zip of data pack entries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace publisher {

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

// Bytes of input consumed, for the progress of the step.
using WriteProgress = std::function<void(std::uint64_t bytes)>;

// Writes the zlib stream of a whole file. Throws PublishError when reading or writing fails.
void DeflateFile(const platform::Path& source, OutputSink& out, const WriteProgress& progress);

// A zip archive written entry by entry, each deflated as it is read.
class ZipWriter {
 public:
  // Throws PublishError when the archive cannot be started.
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

}  // namespace publisher
