// The quick check a launcher runs at every start: the sizes and last-write times of the installed
// files against those the last check of the install saw (installstate.txt in the game folder,
// written after a verify that found the game whole, a repair, an install, and brought up to date
// after an update). It reads no file's content, so 20,000 files take a fraction of a second; it
// says whether a repair should be offered, never that the game is whole.
//   installstate.txt is text: "autopatch-install-state 1", "version<TAB>1.0.0.3", then
// "file<TAB>SIZE<TAB>MILLISECONDS<TAB>NAME" per file (the game's files but the player's own, and
// the data pack's two files). A file that does not read as one counts as no check at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace store {
struct InstallRecord;
}

namespace engine {

struct QuickCheck {
  enum class Verdict {
    kUnchanged,     // every file as the last check left it
    kChanged,       // a file is missing or has another size or time: offer a repair
    kNeverChecked,  // no check of the installed version yet (no state, or one of another version)
  };
  Verdict verdict = Verdict::kNeverChecked;
  bool offerRepair = false;  // kChanged
  std::vector<std::string> changed;  // the first few files that differ (UTF-8, "/")
};

// Compares the folder with its state file; reads nothing but the file's metadata.
QuickCheck QuickCheckInstall(const platform::Path& folder);

// Writes the state of the folder's files as the record names them (a file the game rewrites
// itself left out); false when it cannot be written.
bool WriteInstallState(const platform::Path& folder, const store::InstallRecord& record);

// After an update to `version`: the files the state lists, as they are now, under the new version.
// Nothing when there is no state of the version the update started from.
bool RefreshInstallState(const platform::Path& folder, std::uint32_t fromVersion, std::uint32_t toVersion);

}  // namespace engine
