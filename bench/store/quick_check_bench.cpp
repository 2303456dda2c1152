// The launcher's check at every start: the sizes and times of a game of 20,000 files against the
// record of their last check (no file's content is read). The target: well under a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/install_state.h"
#include "engine/installed_version.h"
#include "store/install_record.h"

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// The game's files (a few bytes each: only their metadata is read) and the record naming them.
struct Game {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "autopatch-bench-quick-check";
  store::InstallRecord record;

  Game() {
    std::filesystem::remove_all(folder);
    record.version = 0x01000003;
    for (int f = 0; f < kFolders; ++f) {
      const std::string sub = "data" + std::to_string(f);
      std::filesystem::create_directories(folder / sub);
      for (int n = 0; n < kFilesPerFolder; ++n) {
        const std::string name = sub + "/file" + std::to_string(n) + ".dat";
        std::ofstream(folder / name, std::ios::binary) << name;
        record.files.push_back({name, name.size(), {}, {}});
      }
    }
    engine::WriteInstalledVersion(folder / engine::kInstalledVersionFile, record.version);
  }
  ~Game() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const Game& TheGame() {
  static const Game game;
  return game;
}

void BM_QuickCheckInstall(benchmark::State& state) {
  const Game& game = TheGame();
  if (!engine::WriteInstallState(game.folder, game.record)) {
    state.SkipWithError("cannot write the install state");
    return;
  }
  for (auto _ : state) {
    const engine::QuickCheck check = engine::QuickCheckInstall(game.folder);
    if (check.verdict != engine::QuickCheck::Verdict::kUnchanged) {
      state.SkipWithError("the unchanged game was not found unchanged");
      break;
    }
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
}
BENCHMARK(BM_QuickCheckInstall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
