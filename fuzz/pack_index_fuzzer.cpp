// Datas.sai from a damaged or hostile pack: read, and what is written back reads back the same.
#include "fuzz_support.h"
#include "pack/pack_index.h"

namespace {

std::optional<std::string> ReadBack(const platform::Path& path) {
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
  pack::PackIndex index;
  // An input the index refuses ends here with no value, so only indexes that read are written back
  // and checked again.
  if (!file || !index.Read(*file)) return std::nullopt;
  for (const pack::PackEntry& entry : index.entries()) {
    fuzz::Check(index.NameOf(entry).size() <= index.nameArea().size(), "a name reaches past the name area");
  }
  return index.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  std::optional<std::string> written = ReadBack(sandbox.Write("Datas.sai", fuzz::Bytes(data, size)));
  if (written) {
    // The written bytes are read as a second file and serialized again; the two serializations
    // must match byte for byte, so one round of reading settles the form.
    std::optional<std::string> again = ReadBack(sandbox.Write("Again.sai", *written));
    fuzz::Check(again.has_value(), "a written index does not read back");
    fuzz::Check(*again == *written, "a written index reads back different");
  }
  return 0;
}
