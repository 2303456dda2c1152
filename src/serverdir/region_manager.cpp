// Lookups of the server directory. The recommended list answers to the empty region name;
// a region whose name matches but which lacks the server does not end a search.
#include "serverdir/region_manager.h"

namespace serverdir {

namespace {

// Returns the first match in list order; the pointer is valid only while the server vector is left
// unchanged.
const ServerState* FirstNamed(const RegionState& region, std::u16string_view serverName) {
  for (const ServerState& server : region.servers) {
    if (server.name == serverName) return &server;
  }
  return nullptr;
}

}  // namespace

RegionState RegionManager::GetRegion(std::int32_t index) const {
  // The negative check comes before the cast, so -1 cannot wrap to a large index.
  if (index < 0 || static_cast<std::size_t>(index) >= regions_.size()) return {};
  return regions_[static_cast<std::size_t>(index)];
}

const ServerState* RegionManager::FindRecommended(std::u16string_view regionName,
                                                  std::u16string_view serverName) const {
  // Searches only when regionName equals the recommended list's name (empty, as the header
  // states).
  return recommended_.name == regionName ? FirstNamed(recommended_, serverName) : nullptr;
}

// Regions can share a name; when an earlier one lacks the server, the search goes on. For example,
// with two regions named "East" where only the second holds "S1", the second's server is returned.
const ServerState* RegionManager::FindInRegions(std::u16string_view regionName, std::u16string_view serverName) const {
  for (const RegionState& region : regions_) {
    if (region.name != regionName) continue;
    if (const ServerState* server = FirstNamed(region, serverName)) return server;
  }
  return nullptr;
}

// The writers walk every match and let a later one overwrite an earlier one.
const ServerState* RegionManager::FindLastInRegions(std::u16string_view regionName,
                                                    std::u16string_view serverName) const {
  // Keeps overwriting, so the last match of the last same-named region wins, unlike FindInRegions.
  const ServerState* found = nullptr;
  for (const RegionState& region : regions_) {
    if (region.name != regionName) continue;
    for (const ServerState& server : region.servers) {
      if (server.name == serverName) found = &server;
    }
  }
  return found;
}

const ServerState* RegionManager::FindForWriting(std::u16string_view regionName,
                                                 std::u16string_view serverName) const {
  // Unlike GetServer, a server found in the regions here is their last match, not their first.
  if (const ServerState* server = FindRecommended(regionName, serverName)) return server;
  return FindLastInRegions(regionName, serverName);
}

std::u16string RegionManager::GetRegionUrl(std::u16string_view regionName) const {
  // The recommended list is compared first, then the first region with the name; empty when none
  // matches.
  if (recommended_.name == regionName) return recommended_.url;
  for (const RegionState& region : regions_) {
    if (region.name == regionName) return region.url;
  }
  return {};
}

std::u16string RegionManager::GetServerPatch(std::u16string_view regionName, std::u16string_view serverName) const {
  return GetServer(regionName, serverName).patchServer;
}

ServerState RegionManager::GetServer(std::u16string_view regionName, std::u16string_view serverName) const {
  const ServerState* server = FindRecommended(regionName, serverName);
  if (!server) server = FindInRegions(regionName, serverName);
  // A copy, or a default-constructed ServerState when neither search finds the pair.
  return server ? *server : ServerState{};
}

bool RegionManager::IsTestServer(std::u16string_view regionName, std::u16string_view serverName) const {
  // The reverse of GetServer's order: a region match wins over the recommended list.
  const ServerState* server = FindInRegions(regionName, serverName);
  if (!server) server = FindRecommended(regionName, serverName);
  return server && server->testServer == 1;
}

bool RegionManager::HasServer(std::u16string_view regionName, std::u16string_view serverName) const {
  return FindRecommended(regionName, serverName) || FindInRegions(regionName, serverName);
}

}  // namespace serverdir
