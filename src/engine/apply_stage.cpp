// Applying a fetched plan_: each temporary file becomes its file (inflated when compressed), zip
// archives are unpacked oldest first, the staged resources are merged into the data pack, and the
// new version is recorded. Every installed file is marked in download.ifo.
//
// A stage that fails leaves what the next run continues from: download.ifo with the marks, the
// fetched files not yet installed, the archives not yet unpacked and the staging folder with the
// entries of those that were. That run fetches nothing again, installs the rest and merges the
// staging folder, ending as an update that never failed. Only a fetched file found damaged (it
// does not inflate or unpack) goes with its record, for that run to fetch it again; and a plan
// the publisher did not sign is fetched again whole.
#include "engine/apply_stage.h"

#include <algorithm>

#include "engine/archive_unpack.h"
#include "engine/auto_patch_callback.h"
#include "engine/delta_fetch.h"
#include "engine/version_stage.h"
#include "names/item_name.h"
#include "pack/data_pack_tool.h"
#include "platform/failure.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {
namespace {

bool IsArchive(std::u16string_view name) { return names::KindOfItem(name) == names::ItemKind::kArchive; }

constexpr char16_t kApplyErrorMessage[] =
    u"更新补丁出错，可能是磁盘已满或者游戏程序尚在运行,请关闭所有游戏程序然后再运行此更新程序!";
constexpr char16_t kMergeErrorMessage[] = u"合并资源失败，建议下载手动补丁";
// A file of the plan differs from what the publisher signed: neither the disk nor the game is to
// blame, so the player is not told to look there.
constexpr char16_t kNotSignedMessage[] =
    u"下载的更新文件与发行商签名的内容不符，已删除，未安装任何文件。请重新运行此更新程序!";
constexpr std::uint32_t kRecordBytes = sizeof(net::DownloadRecord);

std::u16string TotalText(int done, int total) {
  return platform::FormatText(u"总进度( %d/%d )", {std::int64_t{done}, std::int64_t{total}});
}

void RemoveFile(const platform::Path& path) {
  platform::MakeWritable(path);
  platform::EraseFile(path);
}

// Every plain file below a folder, relative to it, "/" between folders; links are not followed.
void ListFilesBelow(const platform::Path& root, const std::string& prefix, std::vector<std::string>& files) {
  const auto entries = platform::ListDirectory(prefix.empty() ? root : root / platform::PathFromUtf8(prefix));
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    const platform::EntryKind kind = platform::KindOf(root / platform::PathFromUtf8(relative));
    if (kind == platform::EntryKind::kDirectory) ListFilesBelow(root, relative, files);
    else if (kind == platform::EntryKind::kFile) files.push_back(relative);
  }
}

}  // namespace

void ApplyStage::Run() {
  run_.progress().downloading = false;
  LoadResumeRecords();
  const platform::Path resumePath = run_.context().transfer.RecordFilePath();
  resumeFile_ = platform::File::Open(resumePath, platform::File::Mode::ReadWrite);
  const bool applied = ApplyAll();
  if (!applied) run_.Message(refusedBySignature_ ? kNotSignedMessage : kApplyErrorMessage);
  run_.Decide(applied ? SessionResult::kUpdated : SessionResult::kFailed);
  run_.context().sessionCompleted = true;
  run_.Finish();
  resumeFile_.reset();
  if (applied || refusedBySignature_) RemoveFile(resumePath);
}

bool ApplyStage::LoadResumeRecords() {
  run_.context().transfer.records.Clear();
  auto file = platform::File::Open(run_.context().transfer.RecordFilePath(), platform::File::Mode::ReadWrite);
  if (!file || file->Size().value_or(0) == 0 || !file->Seek(4)) return false;
  bool any = false;
  std::uint8_t bytes[kRecordBytes];
  for (std::uint32_t slot = net::RecordOffset(0); file->ReadExact(bytes, kRecordBytes); slot += kRecordBytes) {
    const net::DownloadRecord record = net::DecodeRecord(bytes);
    run_.context().transfer.records.Store(record);
    kept_[record.Path()] = {record, slot};
    any = true;
  }
  return any;
}

bool ApplyStage::ApplyAll() {
  run_.CloseTransfers();
  const int total = static_cast<int>(plan_.size()) + 1;  // the extra unit is the merge
  run_.Stage(kStageApply);
  run_.TotalProgress(TotalText(1, total), 0, total, true);
  archivesToUnpack_.clear();
  if (!release_.CheckPlan(plan_, fromDeltas_)) {  // nothing of a tampered release is installed
    refusedBySignature_ = true;
    return false;
  }
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const int step = static_cast<int>(i) + 1;
    run_.Status(platform::FormatText(u"正在更新 %s", {std::u16string_view(plan_[i]->WideName())}));
    run_.TotalProgress(TotalText(step, total), step - 1, total, true);
    if (plan_[i]->size == 0) continue;  // never downloaded, no record slot
    currentIndex_ = i;
    const bool applied = fromDeltas_.contains(plan_[i].get()) ? ApplyFromDeltas(*plan_[i]) : ApplyItem(*plan_[i]);
    if (!applied) return false;
  }
  if (!UnpackArchives()) return false;
  run_.TotalProgress(TotalText(total - 1, total), total - 1, total, true);
  run_.Status(u"");
  run_.FileProgress(u"", 1, 1, true);
  if (!MergeIntoPack()) return false;
  CommitVersion(run_);
  run_.TotalProgress(TotalText(total, total), total, total, true);
  run_.Status(u"");
  run_.FileProgress(u"", 1, 1, true);
  run_.Finished(kUpdateFinished);
  return true;
}

// Found by the path it keeps, not by the file name of the table (files of one name in different
// folders share that), nor by the plan's order: a run whose list had another order (an item that
// fell back from its deltas to its whole file came last) wrote it in another slot.
std::optional<net::DownloadRecord> ApplyStage::RecordOf(const platform::Path& temporary) const {
  const std::optional<std::u16string> path = run_.context().transfer.RecordPathOf(platform::PathToWide(temporary));
  const auto found = path ? kept_.find(*path) : kept_.end();
  if (found == kept_.end()) return std::nullopt;
  return found->second.record;
}

bool ApplyStage::ApplyItem(const PatchItem& item) {
  const std::u16string name = item.WideName();
  const platform::Path temporary = run_.LocalPath(name + u".p");
  // A file whose path fits no record was fetched whole in this run, without one.
  const bool recordless = !run_.context().transfer.RecordPathOf(platform::PathToWide(temporary));
  const auto record = recordless ? std::nullopt : RecordOf(temporary);
  if (!recordless && !record) return Refuse("no download record for", temporary);
  if (record && record->finished == 1) {  // installed by an interrupted earlier run
    // An archive is deleted once unpacked: one still present was installed but never unpacked.
    if (IsArchive(name) && platform::FileExists(run_.LocalPath(name))) AddArchive(name, false);
    return true;
  }
  // A file whose record says it was not fetched to its end is never installed.
  if (record && record->bytesDone < record->totalSize) return Refuse("incomplete download of", temporary);
  if (!platform::IsInsideDirectory(run_.context().transfer.startDirectory, run_.LocalPath(name))) {
    return Refuse("refusing to write outside the game folder:", run_.LocalPath(name));
  }
  if (!platform::FileExists(temporary)) return Refuse("missing downloaded file", temporary);
  const bool installed = names::KindOfItem(name) == names::ItemKind::kCompressed ? InstallCompressed(name, temporary)
                                                                                 : InstallPlain(name, temporary);
  if (!installed) return false;
  if (record) MarkInstalled(*record);
  if (platform::FileExists(temporary)) RemoveFile(temporary);
  return true;
}

// A file made from deltas holds the game file itself (a compressed item's too) and has no
// download record or slot; the entries of an archive made from deltas go into the staging folder
// in the archive's turn.
bool ApplyStage::ApplyFromDeltas(const PatchItem& item) {
  const std::u16string name = item.WideName();
  if (IsArchive(name)) {
    AddArchive(name, true);
    return true;
  }
  const platform::Path final = run_.LocalPath(names::GameFileOfItem(std::u16string_view(name)));
  if (!platform::IsInsideDirectory(run_.context().transfer.startDirectory, final)) {
    return Refuse("refusing to write outside the game folder:", final);
  }
  const platform::Path temporary = run_.LocalPath(name + u".p");
  // Without its file the item was installed by an earlier run: its deltas were taken as made
  // because the game file holds what they make.
  if (!platform::FileExists(temporary)) return true;
  platform::MakeWritable(final);
  if (!platform::RenameReplacing(temporary, final)) return FailOn("cannot rename", temporary, final);
  return true;
}

bool ApplyStage::InstallCompressed(const std::u16string& name, const platform::Path& temporary) {
  platform::MakeWritable(temporary);
  auto source = platform::File::Open(temporary, platform::File::Mode::Read);
  if (!source) return FailOn("cannot open", temporary);
  const platform::Path inflated = run_.LocalPath(name.substr(0, name.size() - 1) + u"p");  // a.z -> a.p
  RemoveFile(inflated);
  auto target = platform::File::Open(inflated, platform::File::Mode::Create);
  if (!target) return FailOn("cannot create", inflated);
  const bool ok = InflateFile(*source, *target);
  source->Close();
  target->Close();
  const platform::Path final = run_.LocalPath(names::GameFileOfItem(std::u16string_view(name)));
  if (!ok) {
    RemoveFile(inflated);
    RemoveFile(temporary);  // fetched again by the next run
    return Refuse("cannot inflate (damaged, or the disk is full)", temporary);
  }
  platform::MakeWritable(final);
  // A file that did not take its place is not installed, whatever the rename says otherwise.
  if (!platform::RenameReplacing(inflated, final)) {
    FailOn("cannot rename", inflated, final);
    RemoveFile(inflated);
    return false;
  }
  return true;
}

bool ApplyStage::InstallPlain(const std::u16string& name, const platform::Path& temporary) {
  const platform::Path final = run_.LocalPath(name);
  platform::MakeWritable(final);
  if (!platform::RenameReplacing(temporary, final)) return FailOn("cannot rename", temporary, final);
  if (IsArchive(name)) AddArchive(name, false);
  return true;
}

void ApplyStage::MarkInstalled(net::DownloadRecord record) {
  record.finished = 1;
  WriteRecord(record);
}

// Bookkeeping only: a failed write means the file is installed again by an interrupted run.
void ApplyStage::WriteRecord(const net::DownloadRecord& record) {
  const auto found = kept_.find(record.Path());
  if (!resumeFile_ || found == kept_.end()) return;
  const auto bytes = net::EncodeRecord(record);
  resumeFile_->WriteAt(found->second.slot, bytes.data(), bytes.size());
}

bool ApplyStage::UnpackArchives() {
  // In the plan's order, oldest version first: files arrive several at once, so the order in which
  // their downloads ended says nothing about which archive's entries must win.
  std::vector<std::pair<std::size_t, const Archive*>> ordered;
  for (const Archive& archive : archivesToUnpack_) ordered.emplace_back(archive.index, &archive);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, archive] : ordered) {
    const std::u16string& name = archive->name;
    if (archive->fromDeltas) {
      if (!MoveDeltaEntries(name)) return false;
      continue;
    }
    platform::Failure why;
    if (!UnpackArchive(run_.LocalPath(name), run_.context().transfer.startDirectory, run_.display(), &why)) {
      // Without a cause of the system's the archive itself is at fault: it is fetched again.
      if (!why.error) FetchAgainNextRun(name);
      run_.Fail(std::move(why));
      return false;
    }
  }
  return true;
}

// Moves the entries an archive's deltas made into the staging folder, as unpacking the archive
// would have put them there.
bool ApplyStage::MoveDeltaEntries(const std::u16string& name) {
  const platform::Path from = DeltaEntriesOf(run_.context().transfer.startDirectory, name) / names::kStagingFolderWide;
  const platform::Path staging = run_.LocalPath(names::kStagingFolderWide);
  std::vector<std::string> files;
  ListFilesBelow(from, "", files);
  for (const std::string& relative : files) {
    const platform::Path source = from / platform::PathFromUtf8(relative);
    const platform::Path target = staging / platform::PathFromUtf8(relative);
    platform::MakeDirectoryPath(target.parent_path());
    platform::MakeWritable(target);
    if (!platform::RenameReplacing(source, target)) return FailOn("cannot rename", source, target);
  }
  platform::RemoveTreeNoFollow(DeltaEntriesOf(run_.context().transfer.startDirectory, name));
  platform::EraseEmptyDirectory(run_.LocalPath(kDeltaEntriesFolder));  // once the last archive's are gone
  return true;
}

// An installed file goes, and its record no longer says that it was installed: the next run
// fetches it again (its record finds no file).
void ApplyStage::FetchAgainNextRun(const std::u16string& name) {
  RemoveFile(run_.LocalPath(name));
  if (auto record = RecordOf(run_.LocalPath(name + u".p"))) {
    record->finished = 0;
    WriteRecord(*record);
  }
}

bool ApplyStage::Refuse(std::string what, const platform::Path& file) {
  run_.Fail({std::move(what), run_.Shown(file), "", {}});
  return false;
}

bool ApplyStage::FailOn(std::string what, const platform::Path& file, const platform::Path& target) {
  const std::error_code error = platform::LastSystemError();
  platform::Failure failure{std::move(what), run_.Shown(file), target.empty() ? "" : run_.Shown(target), error};
  if (const auto held = platform::HeldFileOf(error, {target, file})) failure.heldFile = run_.Shown(*held);
  run_.Fail(std::move(failure));
  return false;
}

bool ApplyStage::MergeIntoPack() {
  const platform::Path staging = run_.LocalPath(names::kStagingFolderWide);
  // The staging folder is the patcher's own and is emptied afterwards: one that leads elsewhere
  // (a link) is neither merged nor emptied.
  if (!platform::IsInsideDirectory(run_.context().transfer.startDirectory, staging) ||
      platform::IsSymbolicLink(staging)) {
    Refuse("refusing to merge a staging folder outside the game folder:", staging);
    run_.Message(kMergeErrorMessage);
    return false;
  }
  if (!platform::IsDirectory(staging)) platform::MakeDirectory(staging);
  CAutoPatchCallback callback(run_.config().listener);
  pack::DataPackTool tool;
  tool.SetListener(&callback);
  tool.SetMode(pack::kPackModeUpdate);
  tool.SetSourceDirectory(platform::PathToUtf8(staging));
  tool.SetPackDirectory(platform::PathToUtf8(run_.context().transfer.startDirectory));
  tool.Run();
  if (tool.GetResult() == 0) {
    // The staged entries stay for the next run: their archives are gone.
    run_.Fail({"cannot merge into the data pack: " + platform::AnsiToUtf8(callback.LastError()), "", "", {}});
    run_.Message(kMergeErrorMessage);
    return false;
  }
  platform::RemoveTreeNoFollow(staging);
  return true;
}

}  // namespace engine
