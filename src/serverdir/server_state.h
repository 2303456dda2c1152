// The region and server records of the server directory: plain values, copied freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace serverdir {

// One game server as the region list describes it.
struct ServerState {
  std::u16string name;                 // as written in the section's list; its identity
  std::u16string patchServer;          // host of the patch server that serves it
  std::u16string address;              // the address the game client connects to
  std::u16string maintenance;          // handed to the game as its DownTimeAddress
  std::u16string standbyPatchServer;   // second patch server host
  std::u16string serverVersion;        // "a,b,c,d"
  std::u16string openTime;             // free text naming the next version change
  std::vector<std::u16string> extraAddresses;  // further addresses for the game, in file order
  std::vector<std::u16string> patchMirrors;    // further hosts with the patch server's files
  std::int32_t advertisement = 0;
  std::int32_t testServer = 0;         // only 1 marks a test server

  // Splits an address value: the text up to the first blank is the primary address, the
  // rest a comma-separated list of extra addresses. Every character keeps only its low byte
  // and is decoded again in the ANSI code page, as the game expects ASCII addresses.
  void ParseAddressValue(std::u16string_view text);

  bool operator==(const ServerState&) const = default;
};

// One region; the recommended list is a region whose name is empty.
struct RegionState {
  std::u16string name;
  std::u16string url;
  std::vector<ServerState> servers;

  bool operator==(const RegionState&) const = default;
};

// Items separated by ",": empty items between commas stay, an empty last item is dropped.
std::vector<std::u16string> SplitByComma(std::u16string_view text);

}  // namespace serverdir
