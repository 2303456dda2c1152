/*
 * Works out the versions of a release from the tree's patchinfo.pfo and the games'
 * curpatchinfo.dat files. LoadPublished reads what the tree serves, and NewVersion and
 * EarlierGames check the given games against it. The new version must be above every published
 * one, and each old game must match a published version. The previous release, the newest
 * published version, is put first. Every disagreement throws PublishError naming the game or the
 * version.
 */
#include "publisher/release_versions.h"

#include <algorithm>
#include <optional>

#include "engine/installed_version.h"
#include "platform/path_text.h"
#include "publisher/publish_error.h"
#include "publisher/version_text.h"

namespace publisher {
namespace {

constexpr const char* kPatchInfoName = "patchinfo.pfo";

std::uint32_t NewestPublished(const engine::PatchInfoFile& info) {
  // Zero when nothing is published; EarlierGames passes that on as the previous version.
  std::uint32_t newest = 0;
  for (const auto& record : info.records) newest = std::max(newest, record->version);
  return newest;
}

std::optional<std::uint32_t> TreeVersion(const std::string& tree) {
  const platform::Path file = platform::PathFromUtf8(tree) / engine::kInstalledVersionFile;
  const auto length = platform::FileLength(file);
  // A file shorter than four bytes counts as absent, so ReadInstalledVersion is only asked to read
  // a file long enough to hold a version.
  if (!length || *length < 4) return std::nullopt;
  return engine::ReadInstalledVersion(file);
}

std::optional<std::uint32_t> GivenVersion(const std::string& versionText, const std::string& newGame) {
  // Given text wins over the new game's file. Only empty text falls back to that file, and the
  // file may still yield no version.
  if (versionText.empty()) return TreeVersion(newGame);
  Outcome<std::uint32_t> parsed = ParseVersionText(versionText);
  if (!parsed) throw PublishError(parsed.error());
  return parsed.value();
}

// The version OLD_GAME holds: the newest published one, which its curpatchinfo.dat must agree with.
std::uint32_t OldVersion(const std::string& oldGame, const engine::PatchInfoFile& published, std::uint32_t newVersion) {
  const std::optional<std::uint32_t> tree = TreeVersion(oldGame);
  // With nothing published, the old game's own file is the only source and must be below the new
  // version: an old 5 with a new 5 throws.
  if (published.records.empty()) {
    if (!tree) throw PublishError("no patchinfo.pfo in the server tree and no curpatchinfo.dat in " + oldGame);
    if (*tree >= newVersion) throw PublishError("the old game's version is not lower than " + VersionText(newVersion));
    return *tree;
  }
  const std::uint32_t newest = NewestPublished(published);
  // Once versions are published, the newest one is the old version. A game without the file is
  // accepted as that version, but a game naming another version throws.
  if (tree && *tree != newest) {
    throw PublishError(oldGame + " holds " + VersionText(*tree) + ", but the server tree's newest version is " +
                       VersionText(newest));
  }
  return newest;
}

bool IsPublished(const engine::PatchInfoFile& published, std::uint32_t version) {
  return std::any_of(published.records.begin(), published.records.end(),
                     [&](const auto& record) { return record->version == version; });
}

// One of several old games: it names a published version no other one holds.
EarlierGame KeptGame(const std::string& game, const engine::PatchInfoFile& published,
                     const std::vector<EarlierGame>& others) {
  const std::optional<std::uint32_t> version = TreeVersion(game);
  if (!version) throw PublishError("no curpatchinfo.dat in " + game + ": with several --old, each names its version");
  if (!IsPublished(published, *version)) {
    throw PublishError(game + " holds " + VersionText(*version) + ", which the server tree does not publish");
  }
  // `others` holds the games already accepted, so a second game holding the same version throws.
  for (const EarlierGame& other : others) {
    if (other.version == *version) throw PublishError("two --old games hold " + VersionText(*version));
  }
  return {platform::PathFromUtf8(game), *version};
}

// Moves the game of the previous release to the front.
void PreviousReleaseFirst(std::vector<EarlierGame>& games, std::uint32_t previous) {
  const auto newest = std::find_if(games.begin(), games.end(), [&](const EarlierGame& g) { return g.version == previous; });
  if (newest == games.end()) {
    throw PublishError("no --old game holds the server tree's newest version " + VersionText(previous));
  }
  // rotate moves the found game to the front and keeps the others in their order: versions 3, 5, 4
  // with previous 5 become 5, 3, 4.
  std::rotate(games.begin(), newest, newest + 1);
}

}  // namespace

engine::PatchInfoFile LoadPublished(const platform::Path& server) {
  engine::PatchInfoFile info;
  const platform::Path path = server / kPatchInfoName;
  // An absent file means a first release with no records. A file that loads only partly is refused
  // rather than extended.
  if (!platform::FileExists(path)) return info;
  if (info.Load(path) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw PublishError(platform::PathToUtf8(path) + ": damaged; refusing to extend it");
  }
  return info;
}

std::uint32_t NewVersion(const std::string& versionText, const std::string& newGame,
                         const engine::PatchInfoFile& published) {
  const std::optional<std::uint32_t> version = GivenVersion(versionText, newGame);
  if (!version) throw PublishError("no --version and no curpatchinfo.dat in " + newGame);
  // Every record is compared, not only the newest: with 6 and 7 published, a new version 7 throws.
  for (const auto& record : published.records) {
    if (record->version >= *version) {
      throw PublishError("version " + VersionText(*version) + " is not higher than the published " +
                         VersionText(record->version));
    }
  }
  return *version;
}

std::vector<EarlierGame> EarlierGames(const std::vector<std::string>& oldGames, const engine::PatchInfoFile& published,
                                      std::uint32_t newVersion) {
  // A single old game may take its version from the tree alone; with several, each game needs its
  // own file.
  if (oldGames.size() == 1) {
    const std::string& only = oldGames.front();
    return {{platform::PathFromUtf8(only), OldVersion(only, published, newVersion)}};
  }
  std::vector<EarlierGame> games;
  for (const std::string& game : oldGames) games.push_back(KeptGame(game, published, games));
  // With nothing published the previous version passed is 0. With no old games at all,
  // PreviousReleaseFirst finds none and throws.
  PreviousReleaseFirst(games, published.records.empty() ? 0 : NewestPublished(published));
  return games;
}

}  // namespace publisher
