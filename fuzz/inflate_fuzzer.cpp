// .z patch files: the chunked inflate succeeds exactly on a complete zlib stream and then gives
// the bytes a one-pass inflate gives.
#include <zlib.h>

#include "engine/archive_unpack.h"
#include "fuzz_support.h"

namespace {

// zlib in one pass over the whole input; nullopt unless the stream ends within it.
std::optional<std::string> InflateAtOnce(std::string_view input) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) fuzz::Fail("inflateInit");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::string out;
  int status = Z_OK;
  char buffer[16384];
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  const std::string_view input = fuzz::Bytes(data, size);
  std::optional<platform::File> source =
      platform::File::Open(sandbox.Write("game.bin.z", input), platform::File::Mode::Read);
  std::optional<platform::File> target = platform::File::Open(sandbox.work() / "game.bin", platform::File::Mode::Create);
  fuzz::Check(source && target, "cannot open the files");
  const bool inflated = engine::InflateFile(*source, *target);
  target->Close();
  const std::optional<std::string> expected = InflateAtOnce(input);
  fuzz::Check(inflated == expected.has_value(), "the chunked and the one-pass inflate disagree on success");
  if (inflated) {
    fuzz::Check(platform::ReadWholeFile(sandbox.work() / "game.bin") == expected, "the inflated bytes differ");
  }
  return 0;
}
