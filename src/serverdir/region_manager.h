// The server directory: every region and game server of the region list file, the lookups
// the main window makes when the player picks a server, and the two files written when the
// player enters one (the remembered selection and the game's server address file).
// Regions and servers are identified by name only, compared exactly; the empty region name
// stands for the recommended list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "serverdir/server_state.h"

namespace platform {
class ProfileFile;
}

namespace serverdir {

enum class GameServerFileResult {
  Written,
  ServerNotFound,  // the pair is neither in the recommended list nor in a region; nothing written
  CannotWrite,     // the address file could not be created or written
};

class RegionManager {
 public:
  // Loads the region list once into a freshly constructed manager. A missing or unreadable
  // file reads as an empty one.
  void LoadRegionList(const platform::Path& path);

  std::int32_t GetRegionCount() const { return static_cast<std::int32_t>(regions_.size()); }
  // A default-constructed region for an index outside the list.
  RegionState GetRegion(std::int32_t index) const;
  RegionState GetRecommendRegion() const { return recommended_; }

  std::u16string GetRegionUrl(std::u16string_view regionName) const;
  // Recommended list first, then the regions in order; empty / default-constructed when absent.
  std::u16string GetServerPatch(std::u16string_view regionName, std::u16string_view serverName) const;
  ServerState GetServer(std::u16string_view regionName, std::u16string_view serverName) const;
  // Regions first, then the recommended list; true only for a test-server flag of exactly 1.
  bool IsTestServer(std::u16string_view regionName, std::u16string_view serverName) const;
  bool HasServer(std::u16string_view regionName, std::u16string_view serverName) const;

  // Writes the chosen server into "PatchInfo.ini" of directory (the launcher passes its
  // current directory). False when the pair is found nowhere (the file is not touched) or
  // the settings file cannot be written.
  bool SaveSelection(const platform::Path& directory, std::u16string_view regionName,
                     std::u16string_view serverName) const;
  // Rewrites "ipaddress.ini" of directory for the game client: the ANSI address line, then
  // the DownTime section with the server's maintenance text.
  GameServerFileResult WriteGameServerFile(const platform::Path& directory, std::u16string_view regionName,
                                           std::u16string_view serverName) const;

  const platform::Path& ListFile() const { return listFile_; }

 private:
  void LoadRegions(const platform::ProfileFile& file);
  void LoadRecommendServers(const platform::ProfileFile& file);
  static void LoadServerSection(const platform::ProfileFile& file, RegionState& region, std::u16string_view section);

  const ServerState* FindRecommended(std::u16string_view regionName, std::u16string_view serverName) const;
  const ServerState* FindInRegions(std::u16string_view regionName, std::u16string_view serverName) const;
  const ServerState* FindLastInRegions(std::u16string_view regionName, std::u16string_view serverName) const;
  // The server the two writers use: the recommended list's first match, else the regions' last.
  const ServerState* FindForWriting(std::u16string_view regionName, std::u16string_view serverName) const;

  std::vector<RegionState> regions_;
  RegionState recommended_;
  platform::Path listFile_;
};

// The display form of a server name: "East1:New" becomes "[New] East1"; a name without a
// colon is unchanged. Each of the two parts is cut to 255 characters.
std::u16string FormatServerName(std::u16string_view name);

}  // namespace serverdir
