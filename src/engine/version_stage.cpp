// Version discovery: the patch version file, the patcher version check, the patch information
// file and the decision that follows it, and recording the installed version.
#include "engine/version_stage.h"

#include <algorithm>
#include <cstdio>

#include "branding.h"
#include "engine/installed_version.h"
#include "engine/launcher_version.h"
#include "engine/plan_names.h"
#include "engine/resume_file.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace engine {
namespace {

// patchinfo.pfo lists every file of every patch; it is read record by record, never whole.
constexpr std::uint64_t kPatchInfoMaxBytes = 256u << 20;
// patchver.ini holds a few lines.
constexpr std::uint64_t kPatchVersionMaxBytes = 1u << 20;

void ReportPatchInfoProgress(void* context, std::uint32_t done, std::uint32_t total) {
  auto* run = static_cast<SessionRun*>(context);
  const std::u16string text = MegabyteText(u"正在下载补丁信息文件，%d.%dM / %d.%dM", done, total);
  run->FileProgress(text, static_cast<int>(done), static_cast<int>(total), true);
}

bool CreateEmptyFile(const platform::Path& path) {
  return platform::File::Open(path, platform::File::Mode::Create).has_value();
}

}  // namespace

// Every failure of this stage ends the session thread.
bool VersionStage::FetchPatchVersion() {
  const platform::Path probe = run_.LocalPath(u"patchver.txt");
  if (!CreateEmptyFile(probe)) {
    run_.Fail({"cannot create", run_.Shown(probe), "", platform::LastSystemError()});
    return EndPatchVersionStage(kErrorCannotOpenFile);
  }
  const platform::Path local = run_.LocalPath(u"patchver.ini");
  if (!run_.FetchSmallFile(u"patchver.ini", local, {kPatchVersionMaxBytes})) {
    if (run_.EndIfFetchGivenUp(u"patchver.ini")) return false;
    return EndPatchVersionStage(kErrorBadPatchInfo);
  }
  if (!release_.CheckFile(u"patchver.ini", local)) return false;
  if (!platform::File::Open(local, platform::File::Mode::Read)) {
    run_.Fail({"cannot open", run_.Shown(local), "", platform::LastSystemError()});
    return EndPatchVersionStage(kErrorCannotOpenFile);
  }
  patcherExecutableName_ = platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", local, 2048);
  const std::u16string version =
      platform::GetProfileString(u"PatchExeInfo", u"PatExeVer", u"", local, 1024);
  serverPatcherVersion_ = VersionFour::Parse(version);
  platform::EraseFile(local);
  run_.SetState(kStatePatchVersion, 0);
  return true;
}

bool VersionStage::EndPatchVersionStage(unsigned error) {
  run_.Decide(SessionResult::kFailed);
  run_.Error(error);
  return false;
}

// A server file without a patcher name names nothing to download: patch the game instead.
bool VersionStage::OffersNewPatcher() const {
  return serverPatcherVersion_.Packed() > LocalPatcherVersion().Packed() &&
         !patcherExecutableName_.empty();
}

void VersionStage::FetchPatchInfo() {
  const platform::Path local = run_.LocalPath(u"patchinfo.pfo");
  CreateEmptyFile(local);
  run_.http().SetProgressCallback(&ReportPatchInfoProgress, &run_);
  const bool fetched = run_.FetchSmallFile(u"patchinfo.pfo", local, {kPatchInfoMaxBytes});
  run_.http().SetProgressCallback(nullptr, nullptr);
  if (!fetched && run_.EndIfFetchGivenUp(u"patchinfo.pfo")) return;
  if (!fetched) {
    run_.Error(kErrorBadPatchInfo);
    run_.PauseUnlessFinished(run_.config().timing.repeatPauseMs);  // the next step tries again
    return;
  }
  if (!release_.CheckFile(u"patchinfo.pfo", local)) return;
  patchInfo_.Clear();
  patchInfo_.Load(local);  // a truncated file gives the records complete before the fault
  platform::EraseFile(local);
  if (!DecideTarget()) return;
  // The record this update would use names only files every player's system holds, or nothing
  // is written.
  if (auto refused = JudgeRecordNames(patchInfo_, run_.progress().currentVersion)) {
    run_.EndRefusingPatchInfo(std::move(*refused));
    return;
  }
  RunBookkeeping();
  PrepareResumeFile(run_.progress().targetVersion, run_.context().transfer);
  run_.SetState(kStatePatch, kSubStatePlan);
}

bool VersionStage::DecideTarget() {
  std::uint32_t lowest = 0xFFFFFFFF;
  std::uint32_t highest = 0;
  bool found = false;
  SessionProgress& progress = run_.progress();
  std::uint32_t target = progress.targetVersion;
  const std::uint32_t current = progress.currentVersion;
  for (const auto& record : patchInfo_.records) {
    lowest = std::min(lowest, record->version);
    highest = std::max(highest, record->version);
    target = std::max(target, record->version);
    found = found || record->version == current;
  }
  progress.targetVersion = target;
  if (!found && current > highest) {
    progress.currentVersion = target;  // newer than anything offered: counts as the newest
  } else if (!found && current < lowest) {
    EndTooOld();
    return false;
  }
  if (progress.targetVersion <= progress.currentVersion) {
    EndUpToDate();
    return false;
  }
  return true;
}

void VersionStage::EndTooOld() {
  const std::u16string text = std::u16string(u"您的游戏版本过低，建议去 ") +
                              branding::kWebsiteHost + u" 下载最新游戏安装包！";
  run_.Decide(SessionResult::kTooOld);
  run_.FileProgress(text, 0, 0, false);
  run_.Finish();
  run_.CloseTransfers();
}

// Without a listener the end is the same, only unreported: a session left unfinished here
// would step forever with nothing to do.
void VersionStage::EndUpToDate() {
  run_.context().sessionCompleted = true;
  bookkeeping_.lastBeginVersion = run_.progress().currentVersion;
  bookkeeping_.lastTryVersion = run_.progress().targetVersion;
  bookkeeping_.finishOneUpdate = 1;
  bookkeeping_.inStandbyServer = 0;
  bookkeeping_.updateTimes = 0;
  bookkeeping_.Save(run_.LocalPath(u"GameVersionManage.ini"));
  run_.Decide(SessionResult::kCurrent);
  run_.Finished(kNoUpdateNeeded);
  run_.Finish();
  run_.CloseTransfers();
}

void VersionStage::RunBookkeeping() {
  const std::u16string& standbyHost = run_.config().standbyHost;
  const UpdateDecision decision =
      DecideUpdate(bookkeeping_, run_.LocalPath(u"GameVersionManage.ini"), run_.progress().currentVersion,
                   run_.progress().targetVersion, run_.config().useStandby == 1, !standbyHost.empty());
  if (decision.switchToStandby) run_.UseServer(standbyHost, u"");
}

void CommitVersion(SessionRun& run) {
  const platform::Path installed = run.LocalPath(u"curpatchinfo.dat");
  if (!WriteInstalledVersion(installed, run.progress().targetVersion)) {
    // The player is told nothing (the next run updates again); the owner can name it.
    run.Fail({"cannot record the new version in", run.Shown(installed), "", {}});
    return;
  }
  const platform::Path file = run.LocalPath(u"GameVersionManage.ini");
  VersionManager bookkeeping;
  bookkeeping.Load(file);
  bookkeeping.finishOneUpdate = 1;
  bookkeeping.Save(file);
}

}  // namespace engine
