/*
 * Recognises the launcher's own files by name. One check matches a fixed list of state files at
 * the game folder's top level, and the other matches the store's work folder. Both compare without
 * regard to ASCII case.
 */
#include "names/launcher_files.h"

#include <algorithm>
#include <array>

namespace names {
namespace {

constexpr std::array<std::string_view, 19> kStateFiles = {
    "curpatchinfo.dat", "gameversionmanage.ini", "patchver.txt", "patchver.ini", "patchinfo.pfo",
    "download.ifo",     "patchinfo.ini",         "ipaddress.ini", "testserver.dat", "patchone2.ini",
    "datas.sai",        "datas.sac",             "tmp.sai",       "tmp.sac",        "release.time",
    "patchone2.time",   "release.trust",         "patchone2.trust", kInstallStateFile,
};

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool IsLauncherStateFile(std::string_view relative) {
  // Any separator means the file is below a folder: "sub/patchver.txt" is a game file, not
  // launcher state.
  if (relative.find_first_of("/\\") != std::string_view::npos) return false;
  return std::any_of(kStateFiles.begin(), kStateFiles.end(),
                     [&](std::string_view name) { return SameIgnoringAsciiCase(name, relative); });
}

bool IsInStoreWorkFolder(std::string_view relative) {
  const std::string_view folder = kStoreWorkFolder;
  const std::size_t end = relative.find_first_of("/\\");
  // With no separator, end is npos and substr takes the whole name. So ".AUTOPATCH-STORE" itself
  // matches, while ".autopatch-storex/a" does not.
  return SameIgnoringAsciiCase(relative.substr(0, end), folder);
}

}  // namespace names
