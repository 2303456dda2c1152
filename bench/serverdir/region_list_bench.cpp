// Loading a large region list: 200 regions of 50 servers each, every server with all of its
// keys, in the ANSI code page as the patch server publishes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/profile.h"
#include "serverdir/region_manager.h"

namespace {

constexpr int kRegions = 200;
constexpr int kServersPerRegion = 50;

void AppendServer(std::string& ini, const std::string& name, int n) {
  const std::string ip = "10." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ".1";
  ini += name + "Patch=patch" + std::to_string(n) + ".example.com\n";
  ini += name + "Address=" + ip + " " + ip + "0," + ip + "1\n";
  ini += name + "Advertizement=1\n" + name + "TestServer=0\n";
  ini += name + "Maintenance=http://www.example.com/down/" + std::to_string(n) + ".html\n";
  if (n % 2 == 0) ini += name + "ServerVersion=1,2,3," + std::to_string(n % 100) + "\n";  // half use the default
  ini += name + "OpenTime=\n";
}

std::string RegionList() {
  std::string ini = "[RegionInfo]\nRegionNumber=" + std::to_string(kRegions) + "\n";
  for (int r = 1; r <= kRegions; ++r) {
    ini += "[Region" + std::to_string(r) + "]\nName=Region " + std::to_string(r) + "\nurl=http://r/\n";
    ini += "DefaultServerVersion=1,2,3,4\nDefaultOpenTime=Monday\nDefaultStandbyPatchServer=standby\nlist=";
    for (int s = 0; s < kServersPerRegion; ++s) ini += (s ? ",S" : "S") + std::to_string(r * 100 + s);
    ini += "\n";
    for (int s = 0; s < kServersPerRegion; ++s) AppendServer(ini, "S" + std::to_string(r * 100 + s), r * 100 + s);
  }
  return ini + "[RecommendServer]\nlist=S100,S201\n";
}

std::filesystem::path WriteRegionList() {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "autopatch-bench-patchone2.ini";
  std::ofstream(path, std::ios::binary) << RegionList();
  return path;
}

// The fixture file, written once and removed when the program ends.
struct RegionListFile {
  std::filesystem::path path = WriteRegionList();
  ~RegionListFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::filesystem::path& RegionListPath() {
  static const RegionListFile file;
  return file.path;
}

// The parse alone, to tell the profile reader's share from the lookups of the loader.
void BM_ParseRegionListFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::ProfileFile::Load(RegionListPath()));
}
BENCHMARK(BM_ParseRegionListFile)->Unit(benchmark::kMillisecond);

void BM_LoadRegionList(benchmark::State& state) {
  const std::filesystem::path& path = RegionListPath();
  for (auto _ : state) {
    serverdir::RegionManager manager;
    manager.LoadRegionList(path);
    if (manager.GetRegionCount() != kRegions || manager.GetRegion(kRegions - 1).servers.size() != kServersPerRegion) {
      state.SkipWithError("region list loaded incompletely");
      break;
    }
    benchmark::DoNotOptimize(manager);
  }
  state.counters["servers"] = kRegions * kServersPerRegion;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadRegionList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
