// A repair's rebuilt data pack put in place: the entries written from pieces and an extra entry
// carried over from the old pack become the game's pack, and nothing of the rebuild is left. On
// Windows a file still open cannot be replaced by a rename: the old pack must be closed first.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/piece_writer.h"
#include "engine/repair_plan.h"
#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "signing/release_manifest.h"
#include "support/sandbox.h"

namespace engine {
namespace {

// A pack of these entries, each name's bytes after the one before.
void WritePack(const platform::Path& game, const std::vector<std::pair<std::string, std::string>>& entries) {
  pack::PackIndex index;
  std::string content;
  for (const auto& [name, bytes] : entries) {
    const std::size_t position = index.AddEntry(name, pack::PackNameHash(name));
    index.entries()[position].offset = static_cast<std::uint32_t>(content.size());
    index.entries()[position].size = static_cast<std::uint32_t>(bytes.size());
    content += bytes;
  }
  ASSERT_TRUE(platform::WriteWholeFile(game / pack::kPackContentName, content));
  auto file = platform::File::Open(game / pack::kPackIndexName, platform::File::Mode::Create);
  ASSERT_TRUE(file && index.Write(*file));
}

// The pack's entries by name, with their bytes.
std::map<std::string, std::string> PackOf(const platform::Path& game) {
  std::map<std::string, std::string> entries;
  auto file = platform::File::Open(game / pack::kPackIndexName, platform::File::Mode::Read);
  pack::PackIndex index;
  EXPECT_TRUE(file && index.Read(*file));
  const std::string content = platform::ReadWholeFile(game / pack::kPackContentName).value_or("");
  for (const pack::PackEntry& entry : index.entries()) {
    entries[std::string(index.NameOf(entry))] = content.substr(entry.offset, entry.size);
  }
  return entries;
}

signing::Digest HashOf(const std::string& bytes) {
  signing::Hasher hasher;
  hasher.Add(bytes.data(), bytes.size());
  return hasher.Finish().hash;
}

TEST(PieceWriter, ARebuiltPackReplacesTheOldOneWithItsExtraEntryCarriedOver) {
  testsupport::TempDir temp;
  const platform::Path game = temp.path();
  const std::string town = "the town map, as published", mine = "a player's own entry";
  WritePack(game, {{"MODS\\MINE.DAT", mine}, {"MAPS\\TOWN.MAP", "damaged"}});

  RepairPlan plan;
  plan.pack = PackAction::kRebuild;
  const platform::Path rebuilt = RebuiltContentFile(game);
  const auto townSize = static_cast<std::uint32_t>(town.size()), mineSize = static_cast<std::uint32_t>(mine.size());
  plan.layout = {{"MAPS\\TOWN.MAP", 0, townSize, std::nullopt}, {"MODS\\MINE.DAT", townSize, mineSize, 0}};
  plan.sizes = {{rebuilt, town.size() + mine.size()}};
  plan.writes = {{rebuilt, 0, townSize, HashOf(town)}};
  PieceWriter writer(plan);
  ASSERT_TRUE(writer.PrepareFiles());
  ASSERT_TRUE(writer.Write(HashOf(town), {reinterpret_cast<const std::uint8_t*>(town.data()), town.size()}));
  EXPECT_EQ(writer.Waiting(), 0u);
  ASSERT_TRUE(writer.FinishPack(game)) << writer.failure()->Text();

  EXPECT_EQ(PackOf(game), (std::map<std::string, std::string>{{"MAPS\\TOWN.MAP", town}, {"MODS\\MINE.DAT", mine}}));
  EXPECT_FALSE(platform::FileExists(rebuilt));
  EXPECT_FALSE(platform::FileExists(RebuiltIndexFile(game)));
}

}  // namespace
}  // namespace engine
