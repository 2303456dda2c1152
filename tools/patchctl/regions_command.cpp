// patchctl regions: shows a region list file, and writes the files that entering a server in
// the launcher writes (the game's server address file and the remembered selection).
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "serverdir/region_manager.h"

namespace patchctl {

namespace {

// Keys in the documented order, so the output reads the same as the description of the format.
using Json = nlohmann::ordered_json;

// Converts each UTF-16 text field to UTF-8, and the extra addresses to an array in list order;
// advertisement and testServer pass through unconverted.
Json ServerJson(const serverdir::ServerState& server) {
  Json extras = Json::array();
  for (const std::u16string& extra : server.extraAddresses) extras.push_back(Utf8(extra));
  return {{"name", Utf8(server.name)},
          {"patchServer", Utf8(server.patchServer)},
          {"address", Utf8(server.address)},
          {"extraAddresses", extras},
          {"maintenance", Utf8(server.maintenance)},
          {"standbyPatchServer", Utf8(server.standbyPatchServer)},
          {"serverVersion", Utf8(server.serverVersion)},
          {"openTime", Utf8(server.openTime)},
          {"advertisement", server.advertisement},
          {"testServer", server.testServer}};
}

// Used both for each region and for the recommended list, keeping the order of region.servers.
Json ServersJson(const serverdir::RegionState& region) {
  Json servers = Json::array();
  for (const serverdir::ServerState& server : region.servers) servers.push_back(ServerJson(server));
  return servers;
}

// What the load left out to stay within its limits, one sentence each; none for a list within them.
std::vector<std::string> CutNotes(const serverdir::RegionListCuts& cuts) {
  using Limits = serverdir::RegionListLimits;
  // Each nonzero counter adds one note, so a load that cut nothing yields an empty vector.
  std::vector<std::string> notes;
  // A nonzero fileBytes means the file went past its limits; the note gives the file's whole size
  // beside the limits that were read.
  if (cuts.fileBytes != 0) {
    notes.push_back("the file holds " + std::to_string(cuts.fileBytes) + " bytes; only its first " +
                    std::to_string(Limits::kMaxFileLines) + " whole lines within its first " +
                    std::to_string(Limits::kMaxFileBytes) + " bytes were read");
  }
  if (cuts.regionsNotLoaded != 0) {
    notes.push_back(std::to_string(cuts.regionsNotLoaded) + " regions of RegionNumber not loaded (at most " +
                    std::to_string(Limits::kMaxRegions) + ")");
  }
  if (cuts.serversNotLoaded != 0) {
    notes.push_back(std::to_string(cuts.serversNotLoaded) + " servers not loaded (at most " +
                    std::to_string(Limits::kMaxServersPerList) + " per list, " +
                    std::to_string(Limits::kMaxServersInRegions) + " in all regions, " +
                    std::to_string(Limits::kMaxServerTextChars) + " characters of text in all servers)");
  }
  if (cuts.extraAddressesNotLoaded != 0) {
    notes.push_back(std::to_string(cuts.extraAddressesNotLoaded) + " extra addresses not loaded (at most " +
                    std::to_string(Limits::kMaxExtraAddresses) + " per server)");
  }
  return notes;
}

// Regions keep their index order from 0 to GetRegionCount() - 1, and the recommended list follows
// them.
Json DirectoryJson(const serverdir::RegionManager& manager) {
  Json regions = Json::array();
  for (int i = 0; i < manager.GetRegionCount(); ++i) {
    serverdir::RegionState region = manager.GetRegion(i);
    regions.push_back({{"name", Utf8(region.name)}, {"url", Utf8(region.url)}, {"servers", ServersJson(region)}});
  }
  Json directory = {{"regionCount", manager.GetRegionCount()},
                    {"regions", regions},
                    {"recommended", ServersJson(manager.GetRecommendRegion())}};
  // The "cut" key appears only when something was left out, so a complete load has no such key.
  if (manager.Cuts().Any()) directory["cut"] = CutNotes(manager.Cuts());
  return directory;
}

// Joins with bare commas: {"a", "b"} gives "a,b", and an empty list gives "".
std::string Joined(const std::vector<std::u16string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + Utf8(items[i]);
  return text;
}

// A dash stands for an empty value so that every line of the listing reads the same way.
std::string OrDash(std::u16string_view text) { return text.empty() ? "-" : Utf8(text); }

// The header line takes the given indent and the detail lines take two more spaces; only
// testServer == 1 marks a test server.
void PrintServer(const serverdir::ServerState& server, const std::string& indent) {
  PrintLine(indent + "server \"" + Utf8(server.name) + "\"" + (server.testServer == 1 ? " (test server)" : ""));
  const std::string more = indent + "  ";
  PrintLine(more + "address: " + OrDash(server.address) +
            (server.extraAddresses.empty() ? "" : " (extra: " + Joined(server.extraAddresses) + ")"));
  PrintLine(more + "patch server: " + OrDash(server.patchServer) + ", standby: " + OrDash(server.standbyPatchServer));
  PrintLine(more + "version: " + OrDash(server.serverVersion) + ", open time: " + OrDash(server.openTime));
  PrintLine(more + "maintenance: " + OrDash(server.maintenance) +
            ", advertisement: " + std::to_string(server.advertisement));
}

// Cut notes come first, so a partial load is flagged before the listing.
void PrintDirectory(const serverdir::RegionManager& manager) {
  for (const std::string& note : CutNotes(manager.Cuts())) PrintLine("cut: " + note);
  PrintLine("regions: " + std::to_string(manager.GetRegionCount()));
  for (int i = 0; i < manager.GetRegionCount(); ++i) {
    serverdir::RegionState region = manager.GetRegion(i);
    // The index is printed from 1, while GetRegion takes it from 0, so index 0 shows as "region
    // 1".
    PrintLine("region " + std::to_string(i + 1) + " \"" + Utf8(region.name) + "\"" +
              (region.url.empty() ? "" : " " + Utf8(region.url)));
    for (const serverdir::ServerState& server : region.servers) PrintServer(server, "  ");
  }
  PrintLine("recommended");
  for (const serverdir::ServerState& server : manager.GetRecommendRegion().servers) PrintServer(server, "  ");
}

// A missing file is refused with CommandError before any load is attempted.
serverdir::RegionManager LoadExisting(const std::string& file) {
  platform::Path path = platform::PathFromWide(Wide(file));
  if (!platform::FileExists(path)) throw CommandError("cannot open region list " + file);
  serverdir::RegionManager manager;
  manager.LoadRegionList(path);
  return manager;
}

// dir defaults to ".", so files are written into the current directory unless --dir is given.
struct SelectOptions {
  std::string file;
  std::string region;
  std::string server;
  std::string dir = ".";
};

// Entering a server in the launcher writes the address file first, then the selection.
void Select(const SelectOptions& options, bool json) {
  // Each failure throws at once, so no later step runs after one fails.
  serverdir::RegionManager manager = LoadExisting(options.file);
  std::u16string region = Wide(options.region);
  std::u16string server = Wide(options.server);
  platform::Path dir = platform::PathFromWide(Wide(options.dir));
  // The server is checked before anything is written, so an unknown region or server leaves both
  // files untouched. An empty region stands for the recommended list.
  if (!manager.HasServer(region, server)) {
    throw CommandError("no server \"" + options.server + "\" in region \"" + options.region + "\"");
  }
  if (manager.WriteGameServerFile(dir, region, server) != serverdir::GameServerFileResult::Written) {
    // The message names dir/ipaddress.ini, turned through wide text into UTF-8.
    throw CommandError("cannot write " + Utf8(platform::PathToWide(dir / "ipaddress.ini")));
  }
  if (!manager.SaveSelection(dir, region, server)) {
    throw CommandError("cannot write " + Utf8(platform::PathToWide(dir / "PatchInfo.ini")));
  }
  if (json) {
    // Echoes the region as typed and the server's full record as the manager reports it.
    PrintJson(Json{{"region", options.region}, {"server", ServerJson(manager.GetServer(region, server))}});
  } else {
    PrintLine("selected \"" + options.server + "\" in " +
              (options.region.empty() ? std::string("the recommended list") : "\"" + options.region + "\""));
  }
}

}  // namespace

// The option targets live in shared_ptrs so they outlive this function; the callbacks capture them
// by value. GlobalOptions is captured by reference, so it must outlive parsing and the callbacks.
void AddRegionsCommand(CLI::App& app, const GlobalOptions& options) {
  CLI::App* regions = app.add_subcommand("regions", "Inspect a region list file and select a server");
  // Exactly one of show and select must follow "regions".
  regions->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* show = regions->add_subcommand("show", "List the regions, servers and recommended servers");
  show->add_option("FILE", *file, "Region list file")->required();
  // Runs after parsing, with *file filled in; options.json chooses between JSON and the text
  // listing.
  show->callback([file, &options] {
    serverdir::RegionManager manager = LoadExisting(*file);
    if (options.json) {
      PrintJson(DirectoryJson(manager));
    } else {
      PrintDirectory(manager);
    }
  });

  auto select = std::make_shared<SelectOptions>();
  CLI::App* selectCommand =
      regions->add_subcommand("select", "Write ipaddress.ini and the selection in PatchInfo.ini as the launcher does");
  selectCommand->add_option("FILE", select->file, "Region list file")->required();
  selectCommand->add_option("REGION", select->region, "Region name (empty for the recommended list)")->required();
  selectCommand->add_option("SERVER", select->server, "Server name")->required();
  selectCommand->add_option("--dir", select->dir, "Game directory (default: the current directory)");
  selectCommand->callback([select, &options] { Select(*select, options.json); });
}

}  // namespace patchctl
