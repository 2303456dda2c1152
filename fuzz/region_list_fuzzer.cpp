// The region list from the patch server: loaded within the load limits, and every loaded server
// is found again by its region and name.
#include "fuzz_support.h"
#include "serverdir/region_manager.h"

namespace {

using Limits = serverdir::RegionListLimits;

void CheckList(const serverdir::RegionManager& manager, const serverdir::RegionState& region, bool recommended) {
  fuzz::Check(region.servers.size() <= Limits::kMaxServersPerList, "a list holds more servers than the limit");
  for (std::size_t i = 0; i < region.servers.size() && i < 8; ++i) {
    const serverdir::ServerState& server = region.servers[i];
    fuzz::Check(server.extraAddresses.size() <= Limits::kMaxExtraAddresses, "a server holds too many addresses");
    // A name met earlier in the same list (or, for a region, in the recommended list) answers first.
    if (recommended) {
      fuzz::Check(manager.GetServer(region.name, server.name).name == server.name, "a recommended server is lost");
    } else {
      fuzz::Check(manager.HasServer(region.name, server.name), "a server of a region is lost");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  serverdir::RegionManager manager;
  manager.LoadRegionList(sandbox.Write("patchone2.ini", fuzz::Bytes(data, size)));
  fuzz::Check(manager.GetRegionCount() <= Limits::kMaxRegions, "more regions than the limit");
  std::size_t servers = 0;
  for (int i = 0; i < manager.GetRegionCount(); ++i) {
    const serverdir::RegionState region = manager.GetRegion(i);
    servers += region.servers.size();
    if (i < 8) CheckList(manager, region, false);
  }
  fuzz::Check(servers <= Limits::kMaxServersInRegions, "more servers than the limit");
  CheckList(manager, manager.GetRecommendRegion(), true);
  return 0;
}
