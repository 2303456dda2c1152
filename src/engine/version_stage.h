// Version discovery: the patch version file before the step loop, the patcher version check, the
// patch information file and the decision that follows it (current, too old, or an update from
// the installed version to the target), with its bookkeeping. Internal to the engine.
#pragma once

#include <string>

#include "engine/patch_info.h"
#include "engine/release_check.h"
#include "engine/session_run.h"
#include "engine/version_four.h"
#include "engine/version_manager.h"

namespace engine {

class VersionStage {
 public:
  VersionStage(SessionRun& run, ReleaseCheck& release) : run_(run), release_(release) {}

  // Fetches and reads patchver.ini; false (reported, decided) ends the session thread. Moves the
  // step machine to (2, 0).
  bool FetchPatchVersion();
  // The server offers a newer patcher executable, and names it.
  bool OffersNewPatcher() const;
  const std::u16string& PatcherExecutableName() const { return patcherExecutableName_; }
  // Fetches patchinfo.pfo and decides; an update moves the step machine to (6, 3).
  void FetchPatchInfo();
  // The records of the patch information; the download plan takes its items from them.
  PatchInfoFile& PatchInfo() { return patchInfo_; }

 private:
  bool EndPatchVersionStage(unsigned error);
  // Applies the records to current/target; true when an update is needed.
  bool DecideTarget();
  void EndTooOld();
  void EndUpToDate();
  void RunBookkeeping();

  SessionRun& run_;
  ReleaseCheck& release_;
  VersionFour serverPatcherVersion_{};
  std::u16string patcherExecutableName_;
  VersionManager bookkeeping_;
  PatchInfoFile patchInfo_;
};

// Writes the target version to curpatchinfo.dat and, when it was written, marks the update as
// finished in the bookkeeping file.
void CommitVersion(SessionRun& run);

}  // namespace engine
