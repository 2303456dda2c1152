// patchctl release: the next patch from two game trees. Compares the published game with the new
// one, writes the changed files into the patch server tree (zlib streams, or plain where that is
// not smaller, and one zip of the changed data pack entries) and extends patchinfo.pfo so that a
// player on any published version reaches the new one in one update.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/startup.h"
#include "delta/delta_choice.h"
#include "commands.h"
#include "engine/installed_content.h"
#include "engine/installed_version.h"
#include "engine/launcher_version.h"
#include "engine/patch_info.h"
#include "engine/version_four.h"
#include "output.h"
#include "pack/data_pack_tool.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "release_checks.h"
#include "release_deltas.h"
#include "release_old_deltas.h"
#include "release_diff.h"
#include "release_staging.h"
#include "release_writer.h"

namespace patchctl {
namespace {

constexpr const char* kHelp = R"(Compares OLD_GAME (the published version) with NEW_GAME: plain files by content, and the data
pack (Datas.sai/Datas.sac) entry by entry. Writes into SERVER_TREE
  - each changed or new plain file under its game path, as NAME.z (a zlib stream) where that is
    smaller, else as it is (names ending in .z or .zip are always sent as NAME.z);
  - the changed and new pack entries as one archive pack-a.b.c.d.zip whose entries lie under
    datas/, which the launcher merges into the pack;
  - patchinfo.pfo: every published version's record gets the new files (a file changed again is
    listed once, with its newest patch file), the new version gets a record with no files;
  - patchver.ini, when the tree has none: this launcher's name and version (no self-update);
  - deltas under delta/a.b.c.d/: for each changed plain file and each changed pack entry, one
    delta from the content of each --old game that holds it (--old may be given once per earlier
    published game kept, the previous release first or with its curpatchinfo.dat), kept when
    smaller than 60 % of what the whole patch file spends on it; a pack entry that some --old
    game has no delta for is also written whole (compressed), so that its players take the rest
    of the archive as deltas; patchdelta.idx names them for launchers that know deltas, which
    fetch them instead of the whole file. Launchers that do not never read them. Delta files
    under delta/ that the new index no longer names (an item released again replaces its
    deltas) are removed once it is in place; --dry-run lists them. Links are never followed.
With several --old games, each names its version in curpatchinfo.dat; the one holding the newest
published version is compared with NEW_GAME. --dry-run makes the deltas in a scratch folder to
weigh them and prints, per published version, the download with deltas beside without.
The new version is --version, or NEW_GAME's curpatchinfo.dat; it must be higher than every
published one. Files deleted between the trees cannot be expressed by the patch format: they
are reported as warnings. What the launcher keeps in a game folder (curpatchinfo.dat,
GameVersionManage.ini, PatchInfo.ini, download.ifo, ...) is never shipped.
Links, FIFOs, sockets and devices in OLD_GAME or NEW_GAME, and names in NEW_GAME that differ only
in case, are refused before anything is written.
Nothing in SERVER_TREE changes until every file is made (and, with --sign, release.sig is signed
over them) in SERVER_TREE/.release-staging; the files then move in under a journal, patchinfo.pfo
and release.sig last. A run interrupted while they move is finished by the next release, sign or
verify-release on the tree, which says so; one interrupted before leaves the tree as it was.
)";

// Longest item name: the launcher's resume record holds the game folder, the name and ".p" in 258
// characters, and the game folder needs room too.
constexpr std::size_t kMaxItemNameChars = 180;
// Longest pack name: the pack tool walks its source folder with a 260-byte name buffer.
constexpr std::size_t kMaxPackNameBytes = 250;
constexpr const char* kPatchInfoName = "patchinfo.pfo";
constexpr const char* kPatchVersionName = "patchver.ini";

struct ReleaseOptions {
  std::vector<std::string> oldGames;  // the previous release, and any earlier ones kept
  std::string newGame, server, version, signKey;
  std::string channel = signing::kLiveChannel;  // of the signed tree
  bool dryRun = false;
};

// One file of the release as it lies on the server.
struct PatchFile {
  std::string name;  // UTF-8, "/" separated: path on the server and in the game
  const char* kind;  // "z", "plain" or "zip"
  std::uint64_t size = 0;
  std::string source;  // what it carries, for the plan
};

std::string VersionText(std::uint32_t version) { return Utf8(engine::VersionFour::FromPacked(version).Text()); }
// "1.0.0.3", for file names.
std::string VersionDots(std::uint32_t version) {
  std::string text = VersionText(version);
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --- progress on a terminal ---

class Progress {
 public:
  explicit Progress(bool show) : show_(show) {}
  ~Progress() { Clear(); }
  void Phase(std::string label, std::uint64_t total) {
    label_ = std::move(label);
    total_ = total;
    done_ = 0;
  }
  // Called from the compressing threads.
  void Add(std::uint64_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    done_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (!show_ || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line = label_ + " " + std::to_string(done_ >> 20) + " MiB";
    if (total_ > 0) line += " / " + std::to_string(total_ >> 20) + " MiB";
    std::printf("\r\033[K%s", line.c_str());
    std::fflush(stdout);
    drawn_ = true;
  }
  void Clear() {
    if (drawn_) std::printf("\r\033[K");
    drawn_ = false;
  }
  WriteProgress Sink() {
    return [this](std::uint64_t bytes) { Add(bytes); };
  }

 private:
  std::mutex lock_;
  bool show_;
  bool drawn_ = false;
  std::string label_;
  std::uint64_t total_ = 0, done_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// --- versions ---

engine::PatchInfoFile LoadPublished(const platform::Path& server) {
  engine::PatchInfoFile info;
  const platform::Path path = server / kPatchInfoName;
  if (!platform::FileExists(path)) return info;
  if (info.Load(path) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw CommandError(platform::PathToUtf8(path) + ": damaged; refusing to extend it");
  }
  return info;
}

std::uint32_t NewestPublished(const engine::PatchInfoFile& info) {
  std::uint32_t newest = 0;
  for (const auto& record : info.records) newest = std::max(newest, record->version);
  return newest;
}

std::optional<std::uint32_t> TreeVersion(const std::string& tree) {
  const platform::Path file = platform::PathFromUtf8(tree) / engine::kInstalledVersionFile;
  const auto length = platform::FileLength(file);
  if (!length || *length < 4) return std::nullopt;
  return engine::ReadInstalledVersion(file);
}

std::uint32_t NewVersion(const ReleaseOptions& options, const engine::PatchInfoFile& published) {
  std::optional<std::uint32_t> version =
      options.version.empty() ? TreeVersion(options.newGame) : ParseVersionArgument(options.version);
  if (!version) throw CommandError("no --version and no curpatchinfo.dat in " + options.newGame);
  for (const auto& record : published.records) {
    if (record->version >= *version) {
      throw CommandError("version " + VersionText(*version) + " is not higher than the published " +
                         VersionText(record->version));
    }
  }
  return *version;
}

// The version OLD_GAME holds: the newest published one, which its curpatchinfo.dat must agree with.
std::uint32_t OldVersion(const std::string& oldGame, const engine::PatchInfoFile& published, std::uint32_t newVersion) {
  const std::optional<std::uint32_t> tree = TreeVersion(oldGame);
  if (published.records.empty()) {
    if (!tree) throw CommandError("no patchinfo.pfo in the server tree and no curpatchinfo.dat in " + oldGame);
    if (*tree >= newVersion) throw CommandError("the old game's version is not lower than " + VersionText(newVersion));
    return *tree;
  }
  const std::uint32_t newest = NewestPublished(published);
  if (tree && *tree != newest) {
    throw CommandError(oldGame + " holds " + VersionText(*tree) + ", but the server tree's newest version is " +
                       VersionText(newest));
  }
  return newest;
}

bool IsPublished(const engine::PatchInfoFile& published, std::uint32_t version) {
  return std::any_of(published.records.begin(), published.records.end(),
                     [&](const auto& record) { return record->version == version; });
}

// Every --old game with its version, the previous release first. One game is the previous
// release; of several, each names its version in curpatchinfo.dat, one is the previous release
// and the others are published versions, so that deltas are made for players who hold them.
std::vector<EarlierGame> EarlierGames(const ReleaseOptions& options, const engine::PatchInfoFile& published,
                                      std::uint32_t newVersion) {
  if (options.oldGames.size() == 1) {
    const std::string& only = options.oldGames.front();
    return {{platform::PathFromUtf8(only), OldVersion(only, published, newVersion)}};
  }
  const std::uint32_t previous = published.records.empty() ? 0 : NewestPublished(published);
  std::vector<EarlierGame> games;
  for (const std::string& game : options.oldGames) {
    const std::optional<std::uint32_t> version = TreeVersion(game);
    if (!version) throw CommandError("no curpatchinfo.dat in " + game + ": with several --old, each names its version");
    if (!IsPublished(published, *version)) {
      throw CommandError(game + " holds " + VersionText(*version) + ", which the server tree does not publish");
    }
    for (const EarlierGame& other : games) {
      if (other.version == *version) throw CommandError("two --old games hold " + VersionText(*version));
    }
    games.push_back({platform::PathFromUtf8(game), *version});
  }
  const auto newest = std::find_if(games.begin(), games.end(), [&](const EarlierGame& g) { return g.version == previous; });
  if (newest == games.end()) {
    throw CommandError("no --old game holds the server tree's newest version " + VersionText(previous));
  }
  std::rotate(games.begin(), newest, newest + 1);
  return games;
}

// --- names ---

std::string AnsiName(const std::string& utf8, const std::string& what) {
  const std::string ansi = platform::Utf8ToAnsi(utf8);
  if (platform::AnsiToUtf8(ansi) != utf8) {
    throw CommandError(what + " \"" + utf8 + "\": has characters the game's GBK names cannot hold");
  }
  return ansi;
}

bool AlwaysCompressed(const std::string& path) {
  const std::string lower = Lower(path);
  return lower.ends_with(".z") || lower.ends_with(".zip");
}

std::string FirstFolder(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void CheckNames(const TreeDiff& diff, const std::string& zipName) {
  for (const ChangedFile& file : diff.files) {
    const std::string name = AlwaysCompressed(file.path) ? file.path + ".z" : file.path;
    const std::string ansi = AnsiName(name, "file");
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      throw CommandError("file \"" + file.path + "\": has a control character in its name");
    }
    if (!engine::IsSafeItemName(ansi)) throw CommandError("file \"" + file.path + "\": not a name below the game folder");
    if (platform::Utf8ToWide(name).size() + 2 > kMaxItemNameChars) {
      throw CommandError("file \"" + file.path + "\": name longer than " + std::to_string(kMaxItemNameChars - 2) +
                         " characters");
    }
    if (Lower(FirstFolder(file.path)) == "datas") {
      throw CommandError("file \"" + file.path + "\": the launcher merges everything under datas/ into the data pack");
    }
    if (Lower(file.path) == Lower(zipName)) {
      throw CommandError("file \"" + file.path + "\": has the name of the release's archive");
    }
  }
  for (const ChangedEntry& entry : diff.entries) {
    if (entry.name.size() > kMaxPackNameBytes) {
      throw CommandError("pack entry \"" + platform::AnsiToUtf8(entry.name) + "\": name longer than " +
                         std::to_string(kMaxPackNameBytes) + " bytes");
    }
  }
}

// --- making the files ---

class FileMaker {
 public:
  FileMaker(const ReleaseOptions& options, StagedRelease* staging, Progress& progress)
      : newGame_(platform::PathFromUtf8(options.newGame)), staging_(staging), progress_(progress) {}

  PatchFile Plain(const ChangedFile& file) {
    const std::string zName = file.path + ".z";
    const platform::Path source = newGame_ / platform::PathFromUtf8(file.path);
    auto sink = staging_ ? FileSink(staging_->PathOf(zName)) : CountingSink();
    if (!sink) throw CommandError(zName + ": cannot be staged");
    DeflateFile(source, *sink, progress_.Sink());
    const std::string how = file.added ? " (new)" : " (changed)";
    if (sink->size() < file.size || AlwaysCompressed(file.path)) return {zName, "z", sink->size(), file.path + how};
    if (staging_) {
      staging_->Forget(zName);
      if (!platform::DuplicateFile(source, staging_->PathOf(file.path), false)) {
        throw CommandError(file.path + ": cannot be staged");
      }
    }
    return {file.path, "plain", file.size, file.path + how};
  }

  // Where the archive goes; made on the calling thread, as the staging list is not shared.
  std::unique_ptr<OutputSink> ArchiveSink(const std::string& zipName) {
    auto sink = staging_ ? FileSink(staging_->PathOf(zipName)) : CountingSink();
    if (!sink) throw CommandError(zipName + ": cannot be staged");
    return sink;
  }

  PatchFile Archive(const std::vector<ChangedEntry>& entries, const std::string& zipName, OutputSink& sink) {
    auto content = platform::File::Open(newGame_ / pack::kPackContentName, platform::File::Mode::Read);
    if (!content) throw CommandError(platform::PathToUtf8(newGame_ / pack::kPackContentName) + ": cannot be read");
    ZipWriter zip(sink);
    for (const ChangedEntry& entry : entries) {
      std::string name = "datas/" + platform::AnsiToUtf8(entry.name);
      std::replace(name.begin(), name.end(), '\\', '/');
      if (!content->Seek(entry.offset)) throw CommandError("cannot read " + std::string(pack::kPackContentName));
      zip.Add(name, *content, entry.size, progress_.Sink());
    }
    zip.Finish();
    return {zipName, "zip", sink.size(), std::to_string(entries.size()) + " pack entries"};
  }

 private:
  platform::Path newGame_;
  StagedRelease* staging_;
  Progress& progress_;
};

std::vector<PatchFile> MakeFiles(const ReleaseOptions& options, const TreeDiff& diff, const std::string& zipName,
                                 StagedRelease* staging, Progress& progress) {
  std::uint64_t total = 0;
  for (const ChangedFile& file : diff.files) total += file.size;
  for (const ChangedEntry& entry : diff.entries) total += entry.size;
  progress.Phase("compressing", total);
  FileMaker maker(options, staging, progress);
  std::vector<PatchFile> files;
  // The archive is compressed on a second thread while the plain files are, as pigz would.
  std::optional<PatchFile> archive;
  std::exception_ptr archiveFailure;
  std::unique_ptr<OutputSink> archiveSink = diff.entries.empty() ? nullptr : maker.ArchiveSink(zipName);
  std::jthread zipper;
  if (archiveSink) {
    zipper = std::jthread([&] {
      try {
        archive = maker.Archive(diff.entries, zipName, *archiveSink);
      } catch (...) {
        archiveFailure = std::current_exception();
      }
    });
  }
  for (const ChangedFile& file : diff.files) files.push_back(maker.Plain(file));  // a throw joins zipper
  if (zipper.joinable()) zipper.join();
  if (archiveFailure) std::rethrow_exception(archiveFailure);
  if (archive) files.push_back(std::move(*archive));
  progress.Clear();
  return files;
}

// --- patchinfo.pfo ---

// The game file an item writes: NAME for NAME.z and for a plain NAME; archives write none.
std::string GameTarget(const std::string& ansiName) {
  const std::string lower = Lower(ansiName);
  if (lower.ends_with(".zip")) return {};
  if (lower.size() >= 3 && lower.ends_with(".z")) return ansiName.substr(0, ansiName.size() - 2);
  return ansiName;
}

// A record's items by the game file each writes, so that a release of many files finds the item
// a new one replaces without going through the whole record for each.
class RecordItems {
 public:
  explicit RecordItems(engine::CPatchInfo& record) : record_(record) {
    for (std::size_t i = 0; i < record.items.size(); ++i) Index(i);
  }

  // Appends the item to the record, or puts it in the place of an item that writes the same file.
  void Add(const PatchFile& file) {
    auto item = std::make_unique<engine::PatchItem>();
    item->name = platform::Utf8ToAnsi(file.name);
    item->size = static_cast<std::uint32_t>(file.size);
    const std::string target = GameTarget(item->name);
    const auto existing = target.empty() ? byTarget_.end() : byTarget_.find(target);
    if (existing != byTarget_.end()) {
      record_.items[existing->second] = std::move(item);
      return;
    }
    record_.items.push_back(std::move(item));
    Index(record_.items.size() - 1);
  }

 private:
  // The first item that writes a file is the one a later item replaces.
  void Index(std::size_t i) {
    const std::string target = GameTarget(record_.items[i]->name);
    if (!target.empty()) byTarget_.emplace(target, i);
  }

  engine::CPatchInfo& record_;
  std::unordered_map<std::string, std::size_t> byTarget_;
};

void ExtendRecords(engine::PatchInfoFile& info, std::uint32_t oldVersion, std::uint32_t newVersion,
                   const std::vector<PatchFile>& files) {
  if (info.records.empty()) {
    info.records.push_back(std::make_unique<engine::CPatchInfo>());
    info.records.back()->version = oldVersion;
  }
  for (auto& record : info.records) {
    RecordItems items(*record);
    for (const PatchFile& file : files) items.Add(file);
  }
  info.records.push_back(std::make_unique<engine::CPatchInfo>());
  info.records.back()->version = newVersion;
}

void CheckSizes(const std::vector<PatchFile>& files) {
  for (const PatchFile& file : files) {
    if (file.size > 0xFFFFFFFFu) throw CommandError(file.name + ": larger than 4 GiB, which patchinfo.pfo cannot list");
  }
}

// A tree without patchver.ini gets one that names this launcher and its own version, so that
// launchers fetch patchinfo.pfo and start no self-update.
void StagePatchVersionFile(StagedRelease& staging) {
  const std::string text = "[PatExeName]\r\nPatExeVer=" + Utf8(app::kPatcherFileName) +
                           "\r\n[PatchExeInfo]\r\nPatExeVer=" + Utf8(engine::LocalPatcherVersion().Text()) + "\r\n";
  if (!platform::WriteWholeFile(staging.PathOf(kPatchVersionName), text)) {
    throw CommandError(std::string(kPatchVersionName) + ": cannot be staged");
  }
}

// --- output ---

void WarnDeleted(const TreeDiff& diff) {
  for (const std::string& path : diff.deletedFiles) {
    Warn("deleted in the new game, cannot be removed by a patch: " + path);
  }
  for (const std::string& name : diff.deletedEntries) {
    Warn("deleted from the new data pack, cannot be removed by a patch: " + name);
  }
}

struct Plan {
  std::uint32_t oldVersion = 0, newVersion = 0;
  std::vector<PatchFile> files;
  const engine::PatchInfoFile* info = nullptr;
  std::vector<EarlierGame> earlier;
  delta::DeltaIndex deltas;  // the tree's index as it is to be
  std::vector<std::string> oldDeltas;  // delta files of the tree that index no longer names
};

// What a player on this record's version downloads with deltas, when the publisher kept that
// version's game to look at what such a player holds; nullopt otherwise.
std::optional<std::uint64_t> DownloadWithDeltas(const Plan& plan, const engine::CPatchInfo& record) {
  const auto game = std::find_if(plan.earlier.begin(), plan.earlier.end(),
                                 [&](const EarlierGame& g) { return g.version == record.version; });
  if (game == plan.earlier.end()) return std::nullopt;
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
  for (const auto& item : record.items) {
    names.push_back(platform::AnsiToUtf8(item->name));
    bytes += item->size;
  }
  engine::InstalledContent held(game->root);
  for (const delta::ItemDeltas& chosen : delta::ChooseDeltas(plan.deltas, names, held.Lookup())) {
    const auto item = std::find(names.begin(), names.end(), chosen.item);
    bytes -= record.items[static_cast<std::size_t>(item - names.begin())]->size;
    bytes += chosen.Bytes();
  }
  return bytes;
}

nlohmann::ordered_json PlanJson(const Plan& plan, const TreeDiff& diff, const ReleaseOptions& options) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const PatchFile& file : plan.files) {
    files.push_back({{"name", file.name}, {"kind", file.kind}, {"size", file.size}, {"source", file.source}});
  }
  nlohmann::ordered_json deltaFiles = nlohmann::ordered_json::array();
  for (const delta::IndexDelta& d : plan.deltas.deltas) {
    if (!d.deltaName.starts_with("delta/" + VersionDots(plan.newVersion) + "/")) continue;
    deltaFiles.push_back({{"name", d.deltaName}, {"item", d.item}, {"part", d.part}, {"size", d.deltaSize}});
  }
  nlohmann::ordered_json downloads = nlohmann::ordered_json::array();
  for (std::size_t i = 0; plan.info && i < plan.info->records.size(); ++i) {
    const auto& record = plan.info->records[i];
    if (record->version == plan.newVersion) continue;
    std::uint64_t bytes = 0;
    for (const auto& item : record->items) bytes += item->size;
    const std::optional<std::uint64_t> withDeltas = DownloadWithDeltas(plan, *record);
    downloads.push_back({{"from", VersionText(record->version)}, {"files", record->items.size()}, {"bytes", bytes},
                         {"bytesWithDeltas", withDeltas ? nlohmann::ordered_json(*withDeltas) : nullptr}});
  }
  return {{"version", VersionText(plan.newVersion)}, {"from", VersionText(plan.oldVersion)},
          {"server", options.server},  {"dryRun", options.dryRun},
          {"changed", !diff.empty()},  {"files", files}, {"deltas", deltaFiles},
          {"downloads", downloads},    {"oldDeltas", plan.oldDeltas},
          {"deletedFiles", diff.deletedFiles}, {"deletedPackEntries", diff.deletedEntries}};
}

void PrintPlan(const nlohmann::ordered_json& plan) {
  PrintLine(std::string(plan["dryRun"] ? "would release " : "released ") + plan["version"].get<std::string>() +
            " (from " + plan["from"].get<std::string>() + ") into " + plan["server"].get<std::string>());
  for (const auto& file : plan["files"]) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-5s %12llu  ", file["kind"].get<std::string>().c_str(),
                  static_cast<unsigned long long>(file["size"].get<std::uint64_t>()));
    PrintLine(line + file["name"].get<std::string>() + "  <- " + file["source"].get<std::string>());
  }
  for (const auto& d : plan["deltas"]) {
    char line[64];
    std::snprintf(line, sizeof line, "  delta %12llu  ", static_cast<unsigned long long>(d["size"].get<std::uint64_t>()));
    PrintLine(line + d["name"].get<std::string>() + "  <- " + d["part"].get<std::string>());
  }
  for (const auto& name : plan["oldDeltas"]) {
    PrintLine(std::string(plan["dryRun"] ? "  old delta, would be removed  " : "  old delta removed  ") + name.get<std::string>());
  }
  if (plan["signed"]) PrintLine("  release.sig signed");
  if (plan["patchVersionFileWritten"]) PrintLine("  patchver.ini written: the current launcher, no self-update");
  for (const auto& download : plan["downloads"]) {
    const auto& withDeltas = download["bytesWithDeltas"];
    PrintLine("download from " + download["from"].get<std::string>() + ": " +
              std::to_string(download["files"].get<std::size_t>()) + " files, " +
              std::to_string(download["bytes"].get<std::uint64_t>()) + " bytes; with deltas " +
              (withDeltas.is_null() ? std::string("unknown (no --old game of this version)")
                                    : std::to_string(withDeltas.get<std::uint64_t>()) + " bytes"));
  }
}

// Stages patchinfo.pfo (and patchver.ini for a tree without one) beside the patch files, signs
// the tree as it will be once they are in place, and only then puts all of it in place: a
// release that cannot be signed leaves the served tree as it was.
void Publish(StagedRelease& staging, const platform::Path& server, const engine::PatchInfoFile& info,
             bool newPatchVersionFile, const std::optional<signing::SecretKey>& key, const std::string& channel) {
  if (newPatchVersionFile) StagePatchVersionFile(staging);
  staging.StageBytes(kPatchInfoName, info.Serialize());
  if (key) {
    const TreeLookup where = [&](const std::string& name) {
      return staging.Staged(name).value_or(ServedPath(server, name));
    };
    signing::Manifest manifest;
    staging.StageBytes(signing::kManifestName, SignTree(server, where, *key, channel, manifest));
  }
  staging.Commit();
  if (!key && platform::FileExists(server / signing::kManifestName)) {
    Warn(std::string(signing::kManifestName) + " no longer matches the tree: sign it (patchctl sign) before it goes live");
  }
}

// This release's deltas, merged into the tree's index.
delta::DeltaIndex MakeDeltas(const ReleaseOptions& options, const Plan& plan, const TreeDiff& diff,
                             const std::string& zipName, StagedRelease* staging, Progress& progress) {
  DeltaRequest request;
  request.earlier = plan.earlier;
  request.newGame = platform::PathFromUtf8(options.newGame);
  request.versionDots = VersionDots(plan.newVersion);
  std::vector<std::string> items;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < diff.files.size(); ++i) {  // MakeFiles keeps the order of the files
    request.files.push_back({plan.files[i].name, diff.files[i].path, plan.files[i].size});
    total += diff.files[i].size;
  }
  if (!diff.entries.empty()) {
    request.archiveItem = zipName;
    request.entries = diff.entries;
    for (const ChangedEntry& entry : diff.entries) total += entry.size;
  }
  for (const PatchFile& file : plan.files) items.push_back(file.name);
  progress.Phase("making deltas", total);
  const delta::DeltaIndex made = MakeReleaseDeltas(request, staging, progress.Sink());
  progress.Clear();
  return MergeIntoTreeIndex(platform::PathFromUtf8(options.server), made, items);
}

// The index goes into the tree once it has lines or the tree had one, and only as text that
// reads back as itself.
void StageDeltaIndex(StagedRelease& staging, const platform::Path& server, const delta::DeltaIndex& index) {
  if (index.items.empty() && !platform::FileExists(ServedPath(server, delta::kIndexName))) return;
  const std::string text = delta::FormatDeltaIndex(index);
  const delta::IndexParse check = delta::ParseDeltaIndex(text);
  if (!check.ok() || check.index != index) throw CommandError(std::string(delta::kIndexName) + ": " + check.error);
  staging.StageBytes(delta::kIndexName, text);
}

void Release(const ReleaseOptions& options, const GlobalOptions& global) {
  const platform::Path server = platform::PathFromUtf8(options.server);
  if (!platform::IsDirectory(server)) throw CommandError(options.server + ": not a folder");
  std::unique_ptr<platform::DirectoryLock> held;
  if (!options.dryRun) {
    held = HoldServerTree(server);
    const std::string recovered = RecoverInterruptedRelease(server);
    if (!recovered.empty()) std::fprintf(stderr, "patchctl: %s: %s\n", options.server.c_str(), recovered.c_str());
  }
  std::optional<signing::SecretKey> key;
  if (!options.signKey.empty()) key = ReadSigningKey(options.signKey);
  engine::PatchInfoFile info = LoadPublished(server);
  Plan plan;
  plan.newVersion = NewVersion(options, info);
  plan.earlier = EarlierGames(options, info, plan.newVersion);
  plan.oldVersion = plan.earlier.front().version;
  Progress progress(!global.json && StdoutIsTerminal());
  progress.Phase("comparing", 0);
  const TreeDiff diff = CompareTrees(plan.earlier.front().root, platform::PathFromUtf8(options.newGame),
                                     [&](std::uint64_t n) { progress.Add(n); });
  progress.Clear();
  WarnDeleted(diff);
  if (diff.empty()) {
    if (global.json) PrintJson(PlanJson(plan, diff, options));
    else PrintLine("no change between " + options.oldGames.front() + " and " + options.newGame + ": nothing written");
    return;
  }
  const std::string zipName = "pack-" + VersionDots(plan.newVersion) + ".zip";
  CheckNames(diff, zipName);
  std::unique_ptr<StagedRelease> staging;
  if (!options.dryRun) staging = std::make_unique<StagedRelease>(server);
  plan.files = MakeFiles(options, diff, zipName, staging.get(), progress);
  CheckSizes(plan.files);
  plan.deltas = MakeDeltas(options, plan, diff, zipName, staging.get(), progress);
  plan.oldDeltas = OldDeltas(server, plan.deltas);
  ExtendRecords(info, plan.oldVersion, plan.newVersion, plan.files);
  plan.info = &info;
  const bool newPatchVersionFile = !platform::FileExists(server / kPatchVersionName);
  if (staging) {
    StageDeltaIndex(*staging, server, plan.deltas);
    Publish(*staging, server, info, newPatchVersionFile, key, options.channel);
    // Only once the index that no longer names them is in place.
    for (const std::string& name : RemoveOldDeltas(server, plan.oldDeltas)) {
      Warn(name + ": an old delta the index no longer names, cannot be removed");
      std::erase(plan.oldDeltas, name);
    }
  }
  auto json = PlanJson(plan, diff, options);
  json["patchVersionFileWritten"] = newPatchVersionFile;
  json["signed"] = staging && key;
  if (global.json) PrintJson(json);
  else PrintPlan(json);
}

}  // namespace

void AddReleaseCommand(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<ReleaseOptions>();
  auto* command = app.add_subcommand("release", "Make the next patch from two game trees");
  command->footer(kHelp);
  command->add_option("--old", options->oldGames,
                      "The game as last published; again for each earlier published game kept (deltas from it)")
      ->required()
      ->take_all()
      ->allow_extra_args(false);
  command->add_option("--new", options->newGame, "The game as it is to be")->required();
  command->add_option("--server", options->server, "The patch server tree to extend")->required();
  command->add_option("--version", options->version, "The new version a,b,c,d (default: NEW's curpatchinfo.dat)");
  command->add_flag("--dry-run", options->dryRun, "Print the plan, write nothing");
  command->add_option("--sign", options->signKey, "Sign the released tree with this secret key (patchctl keygen)");
  command->add_option("--channel", options->channel, "With --sign: the launchers' release channel the tree is for")
      ->check(ChannelName())
      ->capture_default_str();
  command->callback([options, &global] { Release(*options, global); });
}

}  // namespace patchctl
