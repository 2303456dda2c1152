/*
 * Writes release files through an OutputSink, which is either a file or a counter that only tracks
 * position and size for dry runs. DeflateFile streams one file through zlib in buffers of at most
 * 1 MiB. ZipWriter hands minizip a set of file functions that send every write, tell and seek to
 * the sink, then feeds each entry to it in reads of at most 1 MiB. Position and size live in the
 * sink's base class and change only through Advance and Seek.
 */
#include "publisher/release_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/path_text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

constexpr std::size_t kChunk = 1 << 20;
// Bit 11 of a zip entry's general purpose flags marks its name as UTF-8.
constexpr unsigned long kUtf8NameFlag = 1u << 11;

// Counts without storing: Write only advances, and Seek only moves the position. Because size
// keeps the furthest point reached, seeking back and rewriting does not grow the total.
class Counter : public OutputSink {
 public:
  bool Write(const void*, std::size_t size) override {
    Advance(size);
    return true;
  }
  bool Seek(std::uint64_t position) override {
    position_ = position;
    return true;
  }
};

class FileOutput : public OutputSink {
 public:
  explicit FileOutput(platform::File file) : file_(std::move(file)) {}
  bool Write(const void* bytes, std::size_t size) override {
    if (!file_.Write(bytes, size)) return false;
    Advance(size);
    return true;
  }
  bool Seek(std::uint64_t position) override {
    // The position changes only when the file's seek succeeds.
    if (!file_.Seek(position)) return false;
    position_ = position;
    return true;
  }

 private:
  platform::File file_;
};

platform::File OpenSource(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file) throw PublishError(platform::PathToUtf8(path) + ": cannot be read");
  return std::move(*file);
}

// Deflates what the stream holds in its input and writes the output; false on a write error.
bool DeflateStep(z_stream& stream, int flush, std::vector<unsigned char>& out, OutputSink& sink) {
  // deflate fills the output buffer as far as it can. A full buffer means more may be pending, so
  // the loop runs again until a pass leaves room. Each produced byte goes to the sink, and a sink
  // failure stops the loop at once.
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    const std::size_t produced = out.size() - stream.avail_out;
    if (produced > 0 && !sink.Write(out.data(), produced)) return false;
  } while (stream.avail_out == 0);
  return true;
}

// --- minizip's file functions over an OutputSink ---

voidpf OpenSink(voidpf opaque, const void*, int) { return opaque; }
// The opaque value minizip gives to OpenSink is &out_, which comes back as the stream handle, so
// every function here casts it back to the sink. The archive is only written, so reads return
// nothing.
uLong ReadNothing(voidpf, voidpf, void*, uLong) { return 0; }
uLong WriteSink(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<OutputSink*>(stream)->Write(buffer, size) ? size : 0;
}
ZPOS64_T TellSink(voidpf, voidpf stream) { return static_cast<OutputSink*>(stream)->position(); }
long SeekSink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* sink = static_cast<OutputSink*>(stream);
  // SEEK_CUR counts from the position, SEEK_END from the size, and any other origin from zero.
  // minizip reads 0 as success and -1 as failure.
  const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? sink->position()
                             : origin == ZLIB_FILEFUNC_SEEK_END ? sink->size()
                                                                : 0;
  return sink->Seek(base + offset) ? 0 : -1;
}
// Closing does nothing, since the sink belongs to the caller.
int CloseSink(voidpf, voidpf) { return 0; }
int SinkError(voidpf, voidpf) { return 0; }

}  // namespace

void OutputSink::Advance(std::uint64_t bytes) {
  // The position advances by the bytes written, and size keeps the high mark: write 100, seek to
  // 10, write 5 gives position 15 and size 100.
  position_ += bytes;
  size_ = std::max(size_, position_);
}

std::unique_ptr<OutputSink> CountingSink() { return std::make_unique<Counter>(); }

std::unique_ptr<OutputSink> FileSink(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Create);
  if (!file) return nullptr;
  return std::make_unique<FileOutput>(std::move(*file));
}

void DeflateFile(const platform::Path& source, OutputSink& out, const WriteProgress& progress) {
  platform::File in = OpenSource(source);
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw PublishError("zlib cannot start a stream");
  // Buffers no larger than the file needs: a release of many small files would otherwise make and
  // clear two chunks of a MiB for each of them.
  const std::uint64_t size = in.Size().value_or(kChunk);
  // The buffer is one byte over the file size, so an empty file still gets a one-byte buffer. A
  // 300-byte file gets 301 input bytes and an output buffer of deflateBound(301), both capped at 1
  // MiB.
  const auto inputBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, kChunk));
  const auto outputBytes = std::min<std::size_t>(deflateBound(&stream, static_cast<uLong>(inputBytes)), kChunk);
  std::vector<unsigned char> input(inputBytes), output(outputBytes);
  bool ok = true;
  // n starts at 1 only to enter the loop. Each read is deflated with no flush, and the read that
  // returns 0 finishes the stream with Z_FINISH on empty input, which also ends the loop.
  for (std::size_t n = 1; ok && n > 0;) {
    n = in.Read(input.data(), input.size());
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(n);
    ok = DeflateStep(stream, n > 0 ? Z_NO_FLUSH : Z_FINISH, output, out);
    if (progress && n > 0) progress(n);
  }
  // The stream is released before any throw.
  deflateEnd(&stream);
  if (!ok) throw PublishError("cannot write the compressed copy of " + platform::PathToUtf8(source));
}

ZipWriter::ZipWriter(OutputSink& out) : out_(out) {
  zlib_filefunc64_def functions{OpenSink, ReadNothing, WriteSink, TellSink, SeekSink, CloseSink, SinkError, &out_};
  // The archive name is passed only to OpenSink, which ignores it.
  zip_ = zipOpen2_64("release.zip", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!zip_) throw PublishError("cannot start a zip archive");
}

ZipWriter::~ZipWriter() {
  // Closes an archive that Finish did not close; the result is not checked.
  if (zip_) zipClose(zip_, nullptr);
}

void ZipWriter::Add(std::string_view utf8Name, platform::File& content, std::uint32_t size,
                    const WriteProgress& progress) {
  zip_fileinfo info{};
  info.tmz_date = {0, 0, 0, 1, 0, 1980};  // a fixed date: the same release gives the same archive
  const std::string name(utf8Name);
  // -MAX_WBITS asks for raw deflate without the zlib header, which is how zip entries hold their
  // data; 8 is zlib's default memory level.
  if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                              kUtf8NameFlag, 0) != ZIP_OK) {
    throw PublishError("cannot add " + name + " to the archive");
  }
  std::vector<char> buffer(kChunk);
  // Reads chunks of at most 1 MiB until size bytes are consumed. A short read throws instead of
  // writing a partial entry.
  for (std::uint32_t left = size; left > 0;) {
    const std::size_t want = std::min<std::size_t>(left, buffer.size());
    if (!content.ReadExact(buffer.data(), want)) throw PublishError("cannot read the content of " + name);
    if (zipWriteInFileInZip(zip_, buffer.data(), static_cast<unsigned>(want)) != ZIP_OK) {
      throw PublishError("cannot write " + name + " into the archive");
    }
    if (progress) progress(want);
    left -= static_cast<std::uint32_t>(want);
  }
  if (zipCloseFileInZip(zip_) != ZIP_OK) throw PublishError("cannot write " + name + " into the archive");
}

void ZipWriter::Finish() {
  const int result = zipClose(zip_, nullptr);
  // zip_ is cleared before the result is checked, so the destructor never closes the archive a
  // second time, even when this throws.
  zip_ = nullptr;
  if (result != ZIP_OK) throw PublishError("cannot finish the archive");
}

}  // namespace publisher
