// What a game folder holds of an update's parts: the hash a delta's base is found by, and the
// base bytes a delta is applied to, for game files and data pack entries alike.
#include <gtest/gtest.h>

#include "delta/delta_file.h"
#include "engine/installed_content.h"
#include "pack/pack_fixture.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace engine {
namespace {

signing::Digest HashOfText(std::string_view text) {
  signing::Hasher hasher;
  hasher.Add(text.data(), text.size());
  return hasher.Finish().hash;
}

TEST(InstalledContent, PartsAreNamedAsTheIndexNamesThem) {
  const std::string gbkName = platform::Utf8ToAnsi("UI\\新界面.PNG");
  EXPECT_EQ(PackEntryPart(gbkName), "datas/UI/新界面.PNG");
  EXPECT_EQ(PackNameOfPart("datas/UI/新界面.PNG"), gbkName);
  EXPECT_EQ(PackNameOfPart("data/UI/X"), std::nullopt);
  EXPECT_EQ(PackNameOfPart("datas/"), std::nullopt);
}

TEST(InstalledContent, HashesTheGameFileAnItemWritesAndThePackEntriesAnArchiveMakes) {
  testsupport::TempDir game;
  game.Write("data/map.dat", "the map");
  game.Write("secret.txt", "not a part of any item");
  game.Write("X.Z", "upper-case .Z");
  game.Write("X", "not X.Z's file");
  packtest::WritePack(game.path(), {{"MAPS\\TOWN.MAP", "town"}, {"SOUNDS\\HIT.WAV", "hit"}}, {1, 0});
  InstalledContent held(game.path());
  const struct {
    const char* item;
    const char* part;
    std::optional<std::string> content;  // nullopt: the folder holds no such base
  } cases[] = {
      {"data/map.dat.z", "data/map.dat", "the map"},
      {"data/map.dat", "data/map.dat", "the map"},
      {"data/map.dat.z", "secret.txt", std::nullopt},  // an index cannot point at another file
      {"data/gone.dat.z", "data/gone.dat", std::nullopt},
      // The apply stage installs an item X.Z as the game file X.Z (".z" counts in lower case only).
      {"X.Z", "X.Z", "upper-case .Z"},
      {"X.Z", "X", std::nullopt},
      {"pack-2.zip", "datas/MAPS/TOWN.MAP", "town"},
      {"pack-2.zip", "datas/SOUNDS/HIT.WAV", "hit"},
      {"pack-2.zip", "datas/SOUNDS/MISS.WAV", std::nullopt},
      {"pack-2.zip", "data/map.dat", std::nullopt},  // an archive's parts are pack entries only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.part);
    const auto hash = held.HashOf(c.item, c.part);
    ASSERT_EQ(hash.has_value(), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(*hash, HashOfText(*c.content));
    }
  }
}

TEST(InstalledContent, AppliesADeltaToAPackEntryInPlace) {
  testsupport::TempDir game;
  const std::string base(50000, 'a'), result = std::string(25000, 'a') + "changed" + std::string(25000, 'a');
  packtest::WritePack(game.path(), {{"MAPS\\TOWN.MAP", base}, {"OTHER", "x"}}, {1, 0});
  const platform::Path baseFile = game.Write("base", base), resultFile = game.Write("result", result);
  const platform::Path deltaFile = game.path() / "town.delta";
  const delta::Outcome made = delta::MakeDelta(baseFile, resultFile, deltaFile);
  ASSERT_TRUE(made) << made.message;
  const delta::IndexDelta entry{"pack-2.zip", "datas/MAPS/TOWN.MAP", made.header.base.hash, made.header.result, made.deltaSize,
                                "d/town"};
  InstalledContent held(game.path());
  const platform::Path out = game.path() / "datas" / "MAPS" / "TOWN.MAP";
  platform::MakeDirectoryPath(out.parent_path());
  const delta::Outcome applied = held.Apply("pack-2.zip", entry, deltaFile, out, {});
  ASSERT_TRUE(applied) << applied.message;
  EXPECT_EQ(game.Read("datas/MAPS/TOWN.MAP"), result);
}

// A new entry comes as a delta from no base: it is made from nothing, whether the pack lacks the
// entry or holds something else under its name.
TEST(InstalledContent, AWholeEntryIsMadeWhateverThePackHoldsUnderItsName) {
  testsupport::TempDir game;
  const std::string content = "the new interface picture, whole";
  const platform::Path nothing = game.Write("nothing", ""), contentFile = game.Write("content", content);
  const platform::Path deltaFile = game.path() / "whole.delta";
  const delta::Outcome made = delta::MakeDelta(nothing, contentFile, deltaFile);
  ASSERT_TRUE(made) << made.message;
  ASSERT_EQ(made.header.base.hash, delta::NoBaseHash());
  const delta::IndexDelta entry{"pack-2.zip", "datas/UI/NEW.PNG", delta::NoBaseHash(), made.header.result,
                                made.deltaSize, "d/new"};
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> pack;
  } cases[] = {{"absent", {{"OTHER", "x"}}}, {"held otherwise", {{"UI\\NEW.PNG", "an older picture"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    packtest::WritePack(game.path(), c.pack, {0});
    InstalledContent held(game.path());
    const platform::Path out = game.path() / "out" / c.what;
    platform::MakeDirectoryPath(out.parent_path());
    const delta::Outcome applied = held.Apply("pack-2.zip", entry, deltaFile, out, {});
    ASSERT_TRUE(applied) << applied.message;
    EXPECT_EQ(game.Read(std::string("out/") + c.what), content);
  }
}

}  // namespace
}  // namespace engine
