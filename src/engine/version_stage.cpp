// Version discovery: the patch version file, the patcher version check, the patch information
// file and the decision that follows it, and recording the installed version.
#include <algorithm>
#include <cstdio>

#include "branding.h"
#include "engine/installed_version.h"
#include "engine/resume_file.h"
#include "engine/session_impl.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace engine {
namespace {

void ReportPatchInfoProgress(void* context, std::uint32_t done, std::uint32_t total) {
  auto* session = static_cast<PatchSession::Impl*>(context);
  const std::u16string text = MegabyteText(u"正在下载补丁信息文件，%d.%dM / %d.%dM", done, total);
  session->FileProgress(text, static_cast<int>(done), static_cast<int>(total), true);
}

bool CreateEmptyFile(const platform::Path& path) {
  return platform::File::Open(path, platform::File::Mode::Create).has_value();
}

}  // namespace

bool PatchSession::Impl::FetchPatchVersion() {
  if (!CreateEmptyFile(LocalPath(u"patchver.txt"))) {
    Error(kErrorCannotOpenFile);
    return false;
  }
  const platform::Path local = LocalPath(u"patchver.ini");
  if (!FetchSmallFile(u"patchver.ini", local)) {
    Error(kErrorBadPatchInfo);
    return false;
  }
  if (!CheckSignedFile(u"patchver.ini", local)) return false;
  if (!platform::File::Open(local, platform::File::Mode::Read)) {
    Error(kErrorCannotOpenFile);
    return false;
  }
  patcherExecutableName = platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", local, 2048);
  const std::u16string version =
      platform::GetProfileString(u"PatchExeInfo", u"PatExeVer", u"", local, 1024);
  serverPatcherVersion = VersionFour::Parse(version);
  platform::DeleteFile(local);
  SetState(kStatePatchVersion, 0);
  return true;
}

void PatchSession::Impl::CheckPatcherVersion() {
  if (running != 1) return;
  // A server file without a patcher name names nothing to download: patch the game instead.
  if (serverPatcherVersion.Packed() > kLocalPatcherVersion.Packed() &&
      !patcherExecutableName.empty()) {
    StartSelfUpdate();
    return;
  }
  FetchPatchInfo();
}

void PatchSession::Impl::FetchPatchInfo() {
  const platform::Path local = LocalPath(u"patchinfo.pfo");
  CreateEmptyFile(local);
  http.SetProgressCallback(&ReportPatchInfoProgress, this);
  const bool fetched = FetchSmallFile(u"patchinfo.pfo", local);
  http.SetProgressCallback(nullptr, nullptr);
  if (!fetched) {
    Error(kErrorBadPatchInfo);
    PauseUnlessFinished(timing.repeatPauseMs);  // the next step tries again
    return;
  }
  if (!CheckSignedFile(u"patchinfo.pfo", local)) return;
  patchInfo.Clear();
  patchInfo.Load(local);  // a truncated file gives the records complete before the fault
  platform::DeleteFile(local);
  if (!DecideTarget()) return;
  if (!patchInfo.NamesAreSafeFor(currentVersion)) {
    // The record this update would use names files outside the game: nothing is written.
    Error(kErrorBadPatchInfo);
    SetFinished(1);
    CloseTransfers();
    return;
  }
  RunBookkeeping();
  PrepareResumeFile(targetVersion, context.transfer);
  SetState(kStatePatch, kSubStatePlan);
}

bool PatchSession::Impl::DecideTarget() {
  std::uint32_t lowest = 0xFFFFFFFF;
  std::uint32_t highest = 0;
  bool found = false;
  std::uint32_t target = targetVersion;
  const std::uint32_t current = currentVersion;
  for (const auto& record : patchInfo.records) {
    lowest = std::min(lowest, record->version);
    highest = std::max(highest, record->version);
    target = std::max(target, record->version);
    found = found || record->version == current;
  }
  targetVersion = target;
  if (!found && current > highest) {
    currentVersion = target;  // newer than anything offered: counts as the newest
  } else if (!found && current < lowest) {
    EndTooOld();
    return false;
  }
  if (targetVersion <= currentVersion) {
    EndUpToDate();
    return false;
  }
  return true;
}

void PatchSession::Impl::EndTooOld() {
  const std::u16string text = std::u16string(u"您的游戏版本过低，建议去 ") +
                              branding::kWebsiteHost + u" 下载最新游戏安装包！";
  FileProgress(text, 0, 0, false);
  SetFinished(1);
  CloseTransfers();
}

// Without a listener the end is the same, only unreported: a session left unfinished here
// would step forever with nothing to do.
void PatchSession::Impl::EndUpToDate() {
  context.sessionCompleted = true;
  bookkeeping.lastBeginVersion = currentVersion;
  bookkeeping.lastTryVersion = targetVersion;
  bookkeeping.finishOneUpdate = 1;
  bookkeeping.inStandbyServer = 0;
  bookkeeping.updateTimes = 0;
  bookkeeping.Save(LocalPath(u"GameVersionManage.ini"));
  Finished(kNoUpdateNeeded);
  SetFinished(1);
  CloseTransfers();
}

void PatchSession::Impl::RunBookkeeping() {
  const UpdateDecision decision =
      DecideUpdate(bookkeeping, LocalPath(u"GameVersionManage.ini"), currentVersion,
                   targetVersion, useStandby == 1, !standbyHost.empty());
  if (decision.switchToStandby) {
    SetPatchServer(standbyHost);
    SetPatchDirectory(u"");
  }
}

void PatchSession::Impl::CommitVersion() {
  if (!WriteInstalledVersion(LocalPath(u"curpatchinfo.dat"), targetVersion)) return;
  const platform::Path file = LocalPath(u"GameVersionManage.ini");
  bookkeeping.Load(file);
  bookkeeping.finishOneUpdate = 1;
  bookkeeping.Save(file);
}

}  // namespace engine
