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

// What one load of the region list may cost at most. The list comes from the network, and
// without bounds a few megabytes of commas become millions of servers. Every list a publisher
// writes for players stays far below them (a list of 10,000 servers is about 2 MB).
struct RegionListLimits {
  static constexpr std::uint64_t kMaxFileBytes = 8u << 20;    // bytes of the file read
  static constexpr std::size_t kMaxFileLines = 256u << 10;    // lines of the file read
  static constexpr std::int32_t kMaxRegions = 10000;          // regions loaded, whatever RegionNumber says
  static constexpr std::size_t kMaxServersPerList = 512;      // servers of one region or of the recommended list
  static constexpr std::size_t kMaxServersInRegions = 16384;  // servers of all regions together
  static constexpr std::size_t kMaxExtraAddresses = 64;       // extra addresses of one server
  static constexpr std::size_t kMaxPatchMirrors = 8;          // further patch hosts of one server
  // Characters of all servers' texts together: one long value can be copied into every server
  // (a section-wide default, or a name listed many times).
  static constexpr std::size_t kMaxServerTextChars = 16u << 20;
};

// What a load left out because of the limits; all zero for every list within them.
struct RegionListCuts {
  std::uint64_t fileBytes = 0;            // size of the file when it was cut, else 0
  std::int64_t regionsNotLoaded = 0;      // regions of RegionNumber beyond the limit
  std::size_t serversNotLoaded = 0;       // names in lists beyond a server or text limit
  std::size_t extraAddressesNotLoaded = 0;

  bool Any() const { return fileBytes != 0 || regionsNotLoaded != 0 || serversNotLoaded != 0 || extraAddressesNotLoaded != 0; }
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
  // What the last load left out (RegionListLimits); the owner tells the player or publisher.
  const RegionListCuts& Cuts() const { return cuts_; }

 private:
  void LoadRegions(const platform::ProfileFile& file);
  void LoadRecommendServers(const platform::ProfileFile& file);
  void LoadServerSection(const platform::ProfileFile& file, RegionState& region, std::u16string_view section);

  const ServerState* FindRecommended(std::u16string_view regionName, std::u16string_view serverName) const;
  const ServerState* FindInRegions(std::u16string_view regionName, std::u16string_view serverName) const;
  const ServerState* FindLastInRegions(std::u16string_view regionName, std::u16string_view serverName) const;
  // The server the two writers use: the recommended list's first match, else the regions' last.
  const ServerState* FindForWriting(std::u16string_view regionName, std::u16string_view serverName) const;

  std::vector<RegionState> regions_;
  RegionState recommended_;
  platform::Path listFile_;
  RegionListCuts cuts_;
  std::size_t serversInRegions_ = 0;
  std::size_t serverTextChars_ = 0;
};

// The display form of a server name: "East1:New" becomes "[New] East1"; a name without a
// colon is unchanged. Each of the two parts is cut to 255 characters.
std::u16string FormatServerName(std::u16string_view name);

}  // namespace serverdir
