// Applying a fetched plan: each temporary file becomes its file (inflated when compressed), zip
// archives are unpacked oldest first, the staged resources are merged into the data pack, and the
// new version is recorded. Every installed file is marked in download.ifo.
#include <algorithm>

#include "engine/archive_unpack.h"
#include "engine/auto_patch_callback.h"
#include "engine/path_guard.h"
#include "engine/session_impl.h"
#include "pack/data_pack_tool.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char16_t kApplyErrorMessage[] =
    u"更新补丁出错，可能是磁盘已满或者游戏程序尚在运行,请关闭所有游戏程序然后再运行此更新程序!";
constexpr char16_t kMergeErrorMessage[] = u"合并资源失败，建议下载手动补丁";
constexpr std::uint32_t kRecordBytes = sizeof(net::DownloadRecord);

std::u16string TotalText(int done, int total) {
  return platform::FormatText(u"总进度( %d/%d )", {std::int64_t{done}, std::int64_t{total}});
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsArchiveName(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string extension(name.substr(dot + 1));
  for (auto& c : extension) c = (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
  return extension == u"zip";
}

void RemoveFile(const platform::Path& path) {
  platform::MakeWritable(path);
  platform::DeleteFile(path);
}

}  // namespace

void PatchSession::Impl::ApplyPatches() {
  downloading = false;
  LoadResumeRecords();
  const platform::Path resumePath = LocalPath(u"download.ifo");
  resumeFile = platform::File::Open(resumePath, platform::File::Mode::ReadWrite);
  if (!ApplyAll()) Message(kApplyErrorMessage);
  context.sessionCompleted = true;
  SetFinished(1);
  resumeFile.reset();
  RemoveFile(resumePath);  // after a failure the next run fetches every file again
}

bool PatchSession::Impl::LoadResumeRecords() {
  context.transfer.records.Clear();
  auto file = platform::File::Open(LocalPath(u"download.ifo"), platform::File::Mode::ReadWrite);
  if (!file || file->Size().value_or(0) == 0 || !file->Seek(4)) return false;
  bool any = false;
  std::uint8_t bytes[kRecordBytes];
  while (file->ReadExact(bytes, kRecordBytes)) {
    context.transfer.records.Store(net::DecodeRecord(bytes));
    any = true;
  }
  return any;
}

bool PatchSession::Impl::ApplyAll() {
  CloseTransfers();
  const int total = static_cast<int>(plan.size()) + 1;  // the extra unit is the merge
  Stage(kStageApply);
  TotalProgress(TotalText(1, total), 0, total, true);
  context.recordSlotOffset = net::RecordOffset(0);
  archivesToUnpack.clear();
  if (!CheckSignedPlan()) return false;  // nothing of a tampered release is installed
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const int step = static_cast<int>(i) + 1;
    Status(platform::FormatText(u"正在更新 %s", {std::u16string_view(plan[i]->WideName())}));
    TotalProgress(TotalText(step, total), step - 1, total, true);
    if (plan[i]->size == 0) continue;  // never downloaded, no record slot
    if (!ApplyItem(*plan[i])) return false;
  }
  if (!UnpackArchives()) return false;
  TotalProgress(TotalText(total - 1, total), total - 1, total, true);
  Status(u"");
  FileProgress(u"", 1, 1, true);
  if (!MergeIntoPack()) return false;
  CommitVersion();
  TotalProgress(TotalText(total, total), total, total, true);
  Status(u"");
  FileProgress(u"", 1, 1, true);
  Finished(kUpdateFinished);
  return true;
}

// The table keeps one record per file name, so of files of one name in different folders it
// holds the last; the next slot of download.ifo holds this file's own record then.
std::optional<net::DownloadRecord> PatchSession::Impl::RecordOf(const platform::Path& temporary) {
  const std::optional<std::u16string> kept = context.transfer.RecordPathOf(platform::PathToWide(temporary));
  if (!kept) return std::nullopt;
  const std::u16string& path = *kept;
  auto record = context.transfer.records.Find(net::RecordKey(path));
  if (!record || record->Path() == path || !resumeFile) return record;
  std::uint8_t bytes[kRecordBytes];
  if (!resumeFile->Seek(context.recordSlotOffset) || !resumeFile->ReadExact(bytes, kRecordBytes)) {
    return record;
  }
  const net::DownloadRecord own = net::DecodeRecord(bytes);
  return own.Path() == path ? own : *record;
}

bool PatchSession::Impl::ApplyItem(const PatchItem& item) {
  const std::u16string name = item.WideName();
  const platform::Path temporary = LocalPath(name + u".p");
  // A file whose path fits no record was fetched whole in this run, without one.
  const bool recordless = !context.transfer.RecordPathOf(platform::PathToWide(temporary));
  const auto record = recordless ? std::nullopt : RecordOf(temporary);
  if (!recordless && !record) return false;
  if (record && record->finished == 1) {  // installed by an interrupted earlier run
    context.recordSlotOffset += kRecordBytes;
    // An archive is deleted once unpacked: one still present was installed but never unpacked.
    if (IsArchiveName(name) && platform::FileExists(LocalPath(name))) archivesToUnpack.push_back(name);
    return true;
  }
  // A file whose record says it was not fetched to its end is never installed.
  if ((record && record->bytesDone < record->totalSize) ||
      !IsInsideDirectory(context.transfer.startDirectory, LocalPath(name)) ||
      !platform::FileExists(temporary)) {
    return false;
  }
  const bool installed = (name.size() >= 3 && EndsWith(name, u".z"))
                             ? InstallCompressed(name, temporary)
                             : InstallPlain(name, temporary);
  if (!installed) return false;
  if (record) {
    MarkInstalled(*record);
  } else {
    context.recordSlotOffset += kRecordBytes;
  }
  if (platform::FileExists(temporary)) RemoveFile(temporary);
  return true;
}

bool PatchSession::Impl::InstallCompressed(const std::u16string& name,
                                           const platform::Path& temporary) {
  platform::MakeWritable(temporary);
  auto source = platform::File::Open(temporary, platform::File::Mode::Read);
  if (!source) return false;
  const platform::Path inflated = LocalPath(name.substr(0, name.size() - 1) + u"p");  // a.z -> a.p
  RemoveFile(inflated);
  auto target = platform::File::Open(inflated, platform::File::Mode::Create);
  if (!target) return false;
  const bool ok = InflateFile(*source, *target);
  source->Close();
  target->Close();
  const platform::Path final = LocalPath(name.substr(0, name.size() - 2));
  if (ok) platform::MakeWritable(final);
  // A file that did not take its place is not installed, whatever the rename says otherwise.
  if (!ok || !platform::ReplaceFile(inflated, final)) {
    RemoveFile(inflated);
    return false;
  }
  return true;
}

bool PatchSession::Impl::InstallPlain(const std::u16string& name, const platform::Path& temporary) {
  const platform::Path final = LocalPath(name);
  platform::MakeWritable(final);
  if (!platform::ReplaceFile(temporary, final)) return false;
  if (IsArchiveName(name)) archivesToUnpack.push_back(name);
  return true;
}

void PatchSession::Impl::MarkInstalled(net::DownloadRecord record) {
  record.finished = 1;
  const std::uint32_t slot = context.recordSlotOffset.fetch_add(kRecordBytes);
  // Bookkeeping only: a failed write means the file is installed again by an interrupted run.
  const auto bytes = net::EncodeRecord(record);
  if (resumeFile && resumeFile->Seek(slot)) resumeFile->Write(bytes.data(), bytes.size());
}

bool PatchSession::Impl::UnpackArchives() {
  std::vector<std::pair<std::int64_t, std::u16string>> ordered;
  for (const auto& name : archivesToUnpack) {
    ordered.emplace_back(platform::LastWriteTime(LocalPath(name)).value_or(0), name);
  }
  // Oldest first; archives of equal time keep the order in which they were installed.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [time, name] : ordered) {
    if (!UnpackArchive(LocalPath(name), context.transfer.startDirectory, display)) return false;
  }
  return true;
}

bool PatchSession::Impl::MergeIntoPack() {
  const platform::Path staging = LocalPath(u"datas");
  // The staging folder is the patcher's own and is emptied afterwards: one that leads elsewhere
  // (a link) is neither merged nor emptied.
  if (!IsInsideDirectory(context.transfer.startDirectory, staging) || platform::IsSymbolicLink(staging)) {
    Message(kMergeErrorMessage);
    return false;
  }
  if (!platform::IsDirectory(staging)) platform::CreateDirectory(staging);
  CAutoPatchCallback callback(listener);
  pack::DataPackTool tool;
  tool.SetListener(&callback);
  tool.SetMode(pack::kPackModeUpdate);
  tool.SetSourceDirectory(staging.string());
  tool.SetPackDirectory(context.transfer.startDirectory.string());
  tool.Run();
  DeleteTree(staging);
  platform::RemoveDirectory(staging);
  if (tool.GetResult() == 0) {
    Message(kMergeErrorMessage);
    return false;
  }
  return true;
}

}  // namespace engine
