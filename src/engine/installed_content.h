// What a game folder holds of the parts an update replaces: a game file, or an entry of the data
// pack (read through a mapping of Datas.sac, never copied whole). A player's update looks here
// for the bases of deltas; the publisher's estimate looks at the earlier games it kept.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "delta/delta_choice.h"
#include "delta/delta_file.h"
#include "pack/pack_index.h"
#include "platform/file_mapping.h"
#include "platform/files.h"

namespace engine {

// The part of a pack entry named by its pack name ("A\B.DAT" gives "datas/A/B.DAT"), and back.
std::string PackEntryPart(std::string_view ansiName);
std::optional<std::string> PackNameOfPart(std::string_view part);

class InstalledContent {
 public:
  explicit InstalledContent(platform::Path gameFolder) : folder_(std::move(gameFolder)) {}

  // The content hash of an item's part as the folder holds it; nullopt when it holds none (or
  // the part is not one the item writes). Each part is read once; the object is meant to live
  // while the folder does not change.
  std::optional<signing::Digest> HashOf(std::string_view item, std::string_view part);
  delta::BaseLookup Lookup() {
    return [this](std::string_view item, std::string_view part) { return HashOf(item, part); };
  }
  // Makes `out` from the part's installed content and the delta.
  delta::Outcome Apply(std::string_view item, const delta::IndexDelta& entry, const platform::Path& deltaFile,
                       const platform::Path& out, const delta::Progress& progress);
  // Where the game file of a plain or compressed item lies.
  platform::Path GameFile(std::string_view part) const;

 private:
  std::optional<signing::Digest> ReadHashOf(std::string_view item, std::string_view part);
  bool OpenPack();
  std::optional<std::span<const std::uint8_t>> EntryBytes(std::string_view part);

  platform::Path folder_;
  bool packRead_ = false;
  std::optional<platform::FileMapping> content_;
  std::map<std::string, pack::PackEntry, std::less<>> entries_;  // by pack name
  std::map<std::pair<std::string, std::string>, std::optional<signing::Digest>> hashes_;  // by item and part
};

}  // namespace engine
