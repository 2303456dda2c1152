// GameVersionManage.ini: how often the same update (same installed and target version) was
// started without finishing; at the seventh start the session switches to the standby server.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace engine {

inline constexpr char kVersionManageFile[] = "GameVersionManage.ini";

class VersionManager {
 public:
  virtual ~VersionManager() = default;

  // Reads the five keys of section "VersionUpdateInfo"; a missing file or key reads as 0.
  void Load(const platform::Path& file);
  void Save(const platform::Path& file) const;  // write failures are not checked

  std::uint32_t lastBeginVersion = 0;  // "LastBeginUpdateVersion", VersionFour text
  std::uint32_t lastTryVersion = 0;    // "LastTryToUpdateVersion", VersionFour text
  std::int32_t updateTimes = 0;        // "UpdateTimes"
  std::uint32_t inStandbyServer = 0;   // "UpdateInStandbyServer", a record only
  std::uint32_t finishOneUpdate = 0;   // "FinishOneUpdate"
};

// Outcome of the decision taken when an update from current to target starts.
struct UpdateDecision {
  bool switchToStandby = false;  // use the standby patch server (and an empty patch directory)
};

// Loads the file, decides, records current/target and saves. hasStandbyHost: the chosen server
// names a standby patch server.
UpdateDecision DecideUpdate(VersionManager& record, const platform::Path& file,
                            std::uint32_t current, std::uint32_t target, bool useStandby,
                            bool hasStandbyHost);

}  // namespace engine
