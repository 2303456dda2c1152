// The pack tool merging a folder into a damaged pack. The input is a little-endian u32 length
// of the index, the index, then the content. A run either fails or leaves a pack in which the
// merged file reads back; it never writes outside the game folder.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "platform/path_text.h"

namespace {

constexpr std::string_view kMergedName = "NEW\\MERGED.DAT";
constexpr std::string_view kMergedContent = "content merged by the fuzz target";

std::string ContentOf(const platform::Path& pack, std::string_view name) {
  std::optional<platform::File> indexFile = platform::File::Open(pack / pack::kPackIndexName, platform::File::Mode::Read);
  pack::PackIndex index;
  fuzz::Check(indexFile && index.Read(*indexFile), "the updated index does not read");
  const std::optional<std::string> content = platform::ReadWholeFile(pack / pack::kPackContentName);
  fuzz::Check(content.has_value(), "the updated content does not read");
  for (const pack::PackEntry& entry : index.entries()) {
    if (index.NameOf(entry) != name) continue;
    fuzz::Check(std::uint64_t{entry.offset} + entry.size <= content->size(), "an entry reaches past the content");
    return content->substr(entry.offset, entry.size);
  }
  fuzz::Fail("the merged file is missing from the updated pack");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  std::uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const std::string_view rest = fuzz::Bytes(data + 4, size - 4);
  const std::size_t indexSize = length % (rest.size() + 1);
  sandbox.Write("game/Datas.sai", rest.substr(0, indexSize));
  sandbox.Write("game/Datas.sac", rest.substr(indexSize));
  sandbox.Write("source/new/merged.dat", kMergedContent);

  pack::DataPackTool tool;
  tool.SetMode(pack::kPackModeUpdate);
  tool.SetSourceDirectory(platform::PathToUtf8(sandbox.work() / "source"));
  tool.SetPackDirectory(platform::PathToUtf8(sandbox.work() / "game"));
  tool.Run();
  sandbox.CheckOutsideUnchanged();
  if (tool.GetResult() == 1) {
    fuzz::Check(ContentOf(sandbox.work() / "game", kMergedName) == kMergedContent, "the merged file reads back different");
  }
  return 0;
}
