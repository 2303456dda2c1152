/*
 * Builds and reads packs for the tests. WritePack serializes an index into Datas.sai and the
 * content into Datas.sac. ReadPack reads both back as name and content pairs while checking the
 * index. SortedByName makes results comparable whatever their order, and RunTool configures a
 * DataPackTool, runs it and returns its result.
 */
#include "pack_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pack/pack_index.h"

namespace packtest {

// Entries are added in the order of files, so the name area follows files; contentOrder only
// decides where each content goes. With files {C "ccc", A "old-a", B "old-b"} and order {2,0,1}, B
// gets offset 0, C gets offset 5 and A gets offset 8.
void WritePack(const platform::Path& directory, const std::vector<NamedContent>& files,
               const std::vector<std::size_t>& contentOrder) {
  pack::PackIndex index;
  for (const auto& [name, content] : files) index.AddEntry(name, pack::PackNameHash(name));
  std::string contentBytes;
  for (std::size_t i : contentOrder) {
    index.entries()[i].offset = static_cast<std::uint32_t>(contentBytes.size());
    index.entries()[i].size = static_cast<std::uint32_t>(files[i].second.size());
    contentBytes += files[i].second;
  }
  platform::MakeDirectoryPath(directory);
  ASSERT_TRUE(platform::WriteWholeFile(directory / "Datas.sai", index.Serialize()));
  ASSERT_TRUE(platform::WriteWholeFile(directory / "Datas.sac", contentBytes));
}

std::vector<NamedContent> ReadPack(const platform::Path& directory) {
  std::optional<platform::File> file = platform::File::Open(directory / "Datas.sai", platform::File::Mode::Read);
  std::optional<std::string> content = platform::ReadWholeFile(directory / "Datas.sac");
  pack::PackIndex index;
  if (!file || !content || !index.Read(*file)) return {};
  EXPECT_TRUE(std::is_sorted(index.entries().begin(), index.entries().end(),
                             [](const pack::PackEntry& a, const pack::PackEntry& b) { return a.hash < b.hash; }));
  std::vector<NamedContent> files;
  for (const pack::PackEntry& entry : index.entries()) {
    // The sum is taken in 64 bits so that a huge offset plus size cannot wrap back inside the
    // content. An entry past the end returns an empty list rather than reaching substr.
    EXPECT_LE(std::uint64_t{entry.offset} + entry.size, content->size()) << index.NameOf(entry);
    EXPECT_EQ(entry.hash, pack::PackNameHash(index.NameOf(entry)));
    if (std::uint64_t{entry.offset} + entry.size > content->size()) return {};
    files.emplace_back(index.NameOf(entry), content->substr(entry.offset, entry.size));
  }
  return files;
}

std::vector<NamedContent> SortedByName(std::vector<NamedContent> files) {
  std::sort(files.begin(), files.end());
  return files;
}

std::uint32_t RunTool(std::uint32_t mode, const std::string& source, const std::string& packDirectory,
                      pack::IArcCallback* listener, pack::ReplaceStepHook hook) {
  pack::DataPackTool tool;
  tool.SetMode(mode);
  tool.SetListener(listener);
  tool.SetSourceDirectory(source);
  tool.SetPackDirectory(packDirectory);
  tool.SetReplaceStepHook(std::move(hook));
  tool.Run();
  return tool.GetResult();
}

}  // namespace packtest
