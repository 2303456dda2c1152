/*
 * Keeps installstate.txt, which records the size and last-write time of each listed file under one
 * version. WriteInstallState takes this snapshot from the record. RefreshInstallState re-takes it
 * for the files already listed, under a new version. QuickCheckInstall reads the snapshot back and
 * compares it with each file's metadata and the version in curpatchinfo.dat. Reading is strict: a
 * bad header, version or file line rejects the whole state, so the check reports kNeverChecked.
 */
#include "engine/install_state.h"

#include <optional>

#include "engine/installed_version.h"
#include "names/launcher_files.h"
#include "pack/data_pack_tool.h"
#include "platform/path_guard.h"
#include "platform/text.h"
#include "signing/field_text.h"
#include "store/install_record.h"
#include "store/player_files.h"
#include "store/store_layout.h"

namespace engine {
namespace {

constexpr char kHeader[] = "autopatch-install-state 1";
// Only caps the names reported; every listed file is still compared.
constexpr std::size_t kChangedShown = 20;

struct StateFile {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t written = 0;
};

struct State {
  std::uint32_t version = 0;
  std::vector<StateFile> files;
};

platform::Path StatePath(const platform::Path& folder) { return platform::GamePath(folder, u"installstate.txt"); }
platform::Path GameFile(const platform::Path& folder, std::string_view name) {
  return platform::GamePath(folder, platform::Utf8ToWide(name));
}

std::optional<StateFile> Look(const platform::Path& folder, const std::string& name) {
  const platform::Path path = GameFile(folder, name);
  const auto size = platform::FileLength(path);
  const auto written = platform::LastWriteTime(path);
  // A file whose length or write time cannot be read counts as absent.
  if (!size || !written) return std::nullopt;
  return StateFile{name, *size, *written};
}

std::string Text(const State& state) {
  std::string text = std::string(kHeader) + "\nversion\t" + store::VersionDots(state.version) + "\n";
  for (const StateFile& file : state.files) {
    // Every line, including the last, ends in a newline, since ReadState rejects a final line
    // without one.
    text += "file\t" + std::to_string(file.size) + "\t" + std::to_string(file.written) + "\t" + file.name + "\n";
  }
  return text;
}

std::optional<StateFile> ParseFileLine(std::string_view line) {
  if (!line.starts_with("file\t")) return std::nullopt;
  line.remove_prefix(5);
  const std::size_t a = line.find('\t');
  // b stays npos when the first tab is missing, so both cases fail together.
  const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const auto size = signing::ParseDecimal(line.substr(0, a), UINT64_MAX);
  const auto written = signing::ParseDecimal(line.substr(a + 1, b - a - 1), INT64_MAX);
  // The name is everything after the second tab and must not be empty. For "12\t5000\tbin/a.dat",
  // a is 2 and b is 7, giving size 12, time 5000 and name "bin/a.dat".
  if (!size || !written || b + 1 >= line.size()) return std::nullopt;
  return StateFile{std::string(line.substr(b + 1)), *size, static_cast<std::int64_t>(*written)};
}

std::optional<State> ReadState(const platform::Path& folder) {
  const auto text = platform::ReadWholeFile(StatePath(folder));
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  auto line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view one = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return one;
  };
  const auto header = line();
  const auto version = line();
  State state;
  // Both the exact header line and a "version\t" line are required before any file line.
  if (!header || *header != kHeader || !version || !version->starts_with("version\t")) return std::nullopt;
  const auto parsed = store::ParseVersionDots(version->substr(8));
  if (!parsed) return std::nullopt;
  state.version = *parsed;
  // A state with no file lines is valid and compares nothing.
  while (!rest.empty()) {
    const auto next = line();
    const auto file = next ? ParseFileLine(*next) : std::nullopt;
    // One bad or unterminated line discards the whole state.
    if (!file) return std::nullopt;
    state.files.push_back(*file);
  }
  return state;
}

// Made in the store's work folder and renamed into place: a write cut short leaves its temporary
// there, never in the game folder, where a check would list it as the player's own file.
bool Write(const platform::Path& folder, const State& state) {
  const platform::Path work = folder / platform::PathFromUtf8(names::kStoreWorkFolder);
  const platform::Path made = work / platform::PathFromUtf8(names::kInstallStateFile);
  // Stops at the first failing step, so a failed write is never renamed into the game folder.
  const bool written = platform::MakeDirectoryPath(work) && platform::WriteFileReplacing(made, Text(state)) &&
                       platform::RenameReplacing(made, StatePath(folder));
  // Runs whether or not the write succeeded, and removes the work folder if nothing else is left
  // in it.
  platform::EraseEmptyDirectory(work);
  return written;
}

}  // namespace

QuickCheck QuickCheckInstall(const platform::Path& folder) {
  QuickCheck check;
  const auto state = ReadState(folder);
  const auto installed = ReadInstalledVersionIfPresent(platform::GamePath(folder, u"curpatchinfo.dat"));
  // With no readable state, no version file, or a state for another version, the result stays
  // kNeverChecked and no repair is offered.
  if (!state || !installed || state->version != *installed) return check;
  check.verdict = QuickCheck::Verdict::kUnchanged;
  for (const StateFile& file : state->files) {
    const auto now = Look(folder, file.name);
    // Size and write time must both match exactly; otherwise the file is counted as changed.
    if (now && now->size == file.size && now->written == file.written) continue;
    check.verdict = QuickCheck::Verdict::kChanged;
    if (check.changed.size() < kChangedShown) check.changed.push_back(file.name);
  }
  check.offerRepair = check.verdict == QuickCheck::Verdict::kChanged;
  return check;
}

bool WriteInstallState(const platform::Path& folder, const store::InstallRecord& record) {
  State state{record.version, {}};
  for (const store::RecordedContent& file : record.files) {
    // Player files are left out, so the game rewriting them never triggers a repair offer.
    if (store::IsPlayerFile(record.playerFiles, file.name)) continue;
    // A recorded file missing at this point is left out of the state, so later checks do not look
    // for it.
    if (const auto look = Look(folder, file.name)) state.files.push_back(*look);
  }
  if (!record.entries.empty()) {
    // The pack's index and content files are listed only when the record has entries.
    for (const char* name : {pack::kPackIndexName, pack::kPackContentName}) {
      if (const auto look = Look(folder, name)) state.files.push_back(*look);
    }
  }
  return Write(folder, state);
}

bool RefreshInstallState(const platform::Path& folder, std::uint32_t fromVersion, std::uint32_t toVersion) {
  auto state = ReadState(folder);
  // Refreshes only a state of the version the update started from.
  if (!state || state->version != fromVersion) return false;
  State fresh{toVersion, {}};
  for (const StateFile& file : state->files) {
    // Files that have since disappeared are dropped from the refreshed state.
    if (const auto look = Look(folder, file.name)) fresh.files.push_back(*look);
  }
  return Write(folder, fresh);
}

}  // namespace engine
