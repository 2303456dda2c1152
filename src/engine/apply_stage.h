// Applying a fetched plan: each temporary file becomes its file (inflated when compressed), zip
// archives are unpacked oldest first, the staged resources are merged into the data pack, and the
// new version is recorded. Internal to the engine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/patch_info.h"
#include "engine/release_check.h"
#include "engine/session_run.h"
#include "net/download_record.h"

namespace engine {

class ApplyStage {
 public:
  // fromDeltas: the items whose temporary file (or staged pack entries) the deltas made.
  ApplyStage(SessionRun& run, const std::vector<std::unique_ptr<PatchItem>>& plan,
             const std::set<const PatchItem*>& fromDeltas, ReleaseCheck& release)
      : run_(run), plan_(plan), fromDeltas_(fromDeltas), release_(release) {}

  // Installs the plan and ends the session, whatever happens: updated (download.ifo deleted), or
  // failed with a message box, leaving what the next run continues from.
  void Run();

 private:
  bool LoadResumeRecords();
  bool ApplyAll();
  bool ApplyItem(const PatchItem& item);
  bool ApplyFromDeltas(const PatchItem& item);
  std::optional<net::DownloadRecord> RecordOf(const platform::Path& temporary) const;
  bool InstallCompressed(const std::u16string& name, const platform::Path& temporary);
  bool InstallPlain(const std::u16string& name, const platform::Path& temporary);
  void MarkInstalled(net::DownloadRecord record);
  void WriteRecord(const net::DownloadRecord& record);
  bool UnpackArchives();
  void FetchAgainNextRun(const std::u16string& name);
  bool MergeIntoPack();
  // Record a failure of the stage on a file; always false. FailOn takes the system's error of
  // the call that just failed.
  bool Refuse(std::string what, const platform::Path& file);
  bool FailOn(std::string what, const platform::Path& file, const platform::Path& target = {});

  SessionRun& run_;
  const std::vector<std::unique_ptr<PatchItem>>& plan_;
  const std::set<const PatchItem*>& fromDeltas_;
  ReleaseCheck& release_;
  // An archive to unpack, or one whose deltas made its entries; in the plan's place `index`.
  struct Archive {
    std::u16string name;
    std::size_t index = 0;
    bool fromDeltas = false;
  };
  void AddArchive(const std::u16string& name, bool fromDeltas) {
    archivesToUnpack_.push_back({name, currentIndex_, fromDeltas});
  }
  bool MoveDeltaEntries(const std::u16string& name);

  std::vector<Archive> archivesToUnpack_;
  std::size_t currentIndex_ = 0;  // of the plan item being installed
  std::optional<platform::File> resumeFile_;  // download.ifo, open while the stage runs
  // The records of download.ifo by the path each keeps, with the byte offset of its slot.
  struct KeptRecord {
    net::DownloadRecord record;
    std::uint32_t slot = 0;
  };
  std::map<std::u16string, KeptRecord> kept_;
  bool refusedBySignature_ = false;  // a file of the plan is not the one the publisher signed
};

}  // namespace engine
