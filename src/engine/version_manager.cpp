/*
 * Keeps a record of the last update attempt in the section VersionUpdateInfo and decides when a
 * start should move to the standby server. DecideUpdate loads the record and compares the stored
 * begin and try versions and the finish flag with this start. It counts repeated starts of the
 * same unfinished update, then stores current and target with finishOneUpdate cleared and saves. A
 * caller that completes the update sets the flag to 1 afterwards; until then, the next start of
 * the same versions counts as a repeat.
 */
#include "engine/version_manager.h"

#include <string>

#include "engine/version_four.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char16_t kSection[] = u"VersionUpdateInfo";
constexpr char16_t kLastBegin[] = u"LastBeginUpdateVersion";
constexpr char16_t kLastTry[] = u"LastTryToUpdateVersion";
constexpr char16_t kUpdateTimes[] = u"UpdateTimes";
constexpr char16_t kInStandby[] = u"UpdateInStandbyServer";
constexpr char16_t kFinishOne[] = u"FinishOneUpdate";
// Starts of the same unfinished update counted before the next one goes to the standby server.
constexpr std::int32_t kStartsBeforeStandby = 6;

std::u16string ReadKey(std::u16string_view key, const platform::Path& file) {
  // The empty default makes a missing file or key read as "", which the readers below turn into 0.
  return platform::GetProfileString(kSection, key, u"", file, 2048);
}

std::uint32_t ReadVersion(std::u16string_view key, const platform::Path& file) {
  const std::u16string text = ReadKey(key, file);
  return text.empty() ? 0 : VersionFour::Parse(text).Packed();
}

// Decimal like atoi: the version parser reads a single piece the same way.
std::int32_t ReadNumber(std::u16string_view key, const platform::Path& file) {
  const std::u16string text = ReadKey(key, file);
  if (text.empty()) return 0;
  return VersionFour::ParseInteger(text);
}

std::u16string NumberText(std::int64_t value) { return platform::FormatText(u"%d", {value}); }

}  // namespace

void VersionManager::Load(const platform::Path& file) {
  lastBeginVersion = ReadVersion(kLastBegin, file);
  lastTryVersion = ReadVersion(kLastTry, file);
  updateTimes = ReadNumber(kUpdateTimes, file);
  // A negative stored number wraps: "-1" reads as 4294967295, a nonzero finish flag, so the next
  // start is not counted as the same unfinished update.
  inStandbyServer = static_cast<std::uint32_t>(ReadNumber(kInStandby, file));
  finishOneUpdate = static_cast<std::uint32_t>(ReadNumber(kFinishOne, file));
}

void VersionManager::Save(const platform::Path& file) const {
  // Versions are saved as text, so 0x01020304 is written as "1,2,3,4" and Load parses it back to
  // the same packed value.
  const std::u16string lastBegin = VersionFour::FromPacked(lastBeginVersion).Text();
  const std::u16string lastTry = VersionFour::FromPacked(lastTryVersion).Text();
  const std::u16string times = NumberText(updateTimes);
  const std::u16string inStandby = NumberText(inStandbyServer);
  const std::u16string finishOne = NumberText(finishOneUpdate);
  // One rewrite: the record is never found half old and half new.
  const platform::ProfileValue values[] = {{kSection, kLastBegin, lastBegin},
                                           {kSection, kLastTry, lastTry},
                                           {kSection, kUpdateTimes, times},
                                           {kSection, kInStandby, inStandby},
                                           {kSection, kFinishOne, finishOne}};
  platform::WriteProfileStrings(values, file);
}

UpdateDecision DecideUpdate(VersionManager& record, const platform::Path& file,
                            std::uint32_t current, std::uint32_t target, bool useStandby,
                            bool hasStandbyHost) {
  record.Load(file);
  UpdateDecision decision;
  // Example: a stored 1,0,0,5 to 1,0,0,6 with the flag 0, started again for the same pair, counts
  // as the same update.
  const bool sameUnfinished = record.lastBeginVersion == current &&
                              record.lastTryVersion == target && record.finishOneUpdate == 0;
  // A configured standby wins over any count.
  if (useStandby && hasStandbyHost) {
    decision.switchToStandby = true;
    record.inStandbyServer = 1;
    record.updateTimes = 0;
  } else if (!sameUnfinished) {
    record.updateTimes = 0;
    record.inStandbyServer = 0;
  } else if (record.updateTimes < kStartsBeforeStandby - 1) {  // a stored count can be any int: no + 1
    record.updateTimes += 1;
    record.inStandbyServer = 0;
  } else {
    // The seventh start of the same unfinished update: try the standby server.
    decision.switchToStandby = hasStandbyHost;
    // Without a standby host the count still resets and the record is marked, but the server is
    // not switched.
    record.updateTimes = 0;
    record.inStandbyServer = 1;
  }
  // The flag is cleared on every start, so an interrupted run leaves it 0.
  record.finishOneUpdate = 0;
  record.lastBeginVersion = current;
  record.lastTryVersion = target;
  record.Save(file);
  return decision;
}

}  // namespace engine
