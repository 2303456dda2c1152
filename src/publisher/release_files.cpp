/*
 * Compresses a release's changed plain files and changed pack entries into its patch files.
 * MakeFiles starts an ArchiveThread, which writes the zip of pack entries through the shared
 * FileMaker on a second thread while the calling thread deflates each plain file in turn; it then
 * waits for the archive and puts it after the plain files. With a staging folder every output is a
 * staged file; without one a counting sink only measures sizes. Progress from both threads goes to
 * the listener's OnProgress.
 */
#include "publisher/release_files.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "pack/data_pack_tool.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"
#include "publisher/release_names.h"
#include "publisher/release_writer.h"

namespace publisher {
namespace {

class FileMaker {
 public:
  FileMaker(const platform::Path& newGame, StagedRelease* staging, IPublisherListener& listener)
      : newGame_(newGame), staging_(staging), progress_([&listener](std::uint64_t bytes) { listener.OnProgress(bytes); }) {}

  // The zlib stream is kept when it is smaller than the file, or always for names ending in .z or
  // .zip; otherwise the file goes as it is. A 1000-byte file that deflates to 1200 bytes goes
  // plain at 1000.
  PatchFile Plain(const ChangedFile& file) {
    const std::string zName = file.path + ".z";
    const platform::Path source = newGame_ / platform::PathFromUtf8(file.path);
    // Without staging nothing is written; the counting sink gives only the size for the plan.
    auto sink = staging_ ? FileSink(staging_->PathOf(zName)) : CountingSink();
    if (!sink) throw PublishError(zName + ": cannot be staged");
    DeflateFile(source, *sink, progress_);
    const std::string how = file.added ? " (new)" : " (changed)";
    if (sink->size() < file.size || AlwaysCompressed(file.path)) return {zName, "z", sink->size(), file.path + how};
    if (staging_) StageUncompressed(zName, source, file.path);
    return {file.path, "plain", file.size, file.path + how};
  }

  // Where the archive goes; made on the calling thread, as the staging list is not shared.
  std::unique_ptr<OutputSink> ArchiveSink(const std::string& zipName) {
    auto sink = staging_ ? FileSink(staging_->PathOf(zipName)) : CountingSink();
    if (!sink) throw PublishError(zipName + ": cannot be staged");
    return sink;
  }

  // Each entry is read from the pack content at its own offset for its own size; the seek before
  // every entry lets entries lie anywhere in the pack.
  PatchFile Archive(const std::vector<ChangedEntry>& entries, const std::string& zipName, OutputSink& sink) {
    auto content = platform::File::Open(newGame_ / pack::kPackContentName, platform::File::Mode::Read);
    if (!content) throw PublishError(platform::PathToUtf8(newGame_ / pack::kPackContentName) + ": cannot be read");
    ZipWriter zip(sink);
    for (const ChangedEntry& entry : entries) {
      if (!content->Seek(entry.offset)) throw PublishError("cannot read " + std::string(pack::kPackContentName));
      zip.Add(ArchiveEntryName(entry), *content, entry.size, progress_);
    }
    zip.Finish();
    return {zipName, "zip", sink.size(), std::to_string(entries.size()) + " pack entries"};
  }

 private:
  // The zlib stream saves nothing: the file goes as it is instead.
  void StageUncompressed(const std::string& zName, const platform::Path& source, const std::string& path) {
    // The .z staged name is dropped first, so that only the plain copy is staged for this file.
    staging_->Forget(zName);
    if (!platform::DuplicateFile(source, staging_->PathOf(path), false)) throw PublishError(path + ": cannot be staged");
  }

  static std::string ArchiveEntryName(const ChangedEntry& entry) {
    std::string name = "datas/" + platform::AnsiToUtf8(entry.name);
    // Pack names use backslashes; the zip's names under datas/ use forward slashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  platform::Path newGame_;
  StagedRelease* staging_;
  WriteProgress progress_;
};

// The phase total is the raw size of every file and entry, since both threads report their
// progress against the same phase.
std::uint64_t BytesToCompress(const TreeDiff& diff) {
  std::uint64_t total = 0;
  for (const ChangedFile& file : diff.files) total += file.size;
  for (const ChangedEntry& entry : diff.entries) total += entry.size;
  return total;
}

// The archive, compressed on a second thread while the plain files are, as pigz would.
class ArchiveThread {
 public:
  ArchiveThread(FileMaker& maker, const TreeDiff& diff, const std::string& zipName)
      : sink_(diff.entries.empty() ? nullptr : maker.ArchiveSink(zipName)) {
    // The thread holds maker and diff by reference; MakeFiles declares the archive after the
    // maker, so the archive and its thread go first.
    if (sink_) thread_ = std::jthread([&maker, &diff, zipName, this] { Run(maker, diff.entries, zipName); });
  }

  // The archive once made; nullopt without pack entries. Rethrows what stopped it.
  std::optional<PatchFile> Finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(archive_);
  }

 private:
  void Run(FileMaker& maker, const std::vector<ChangedEntry>& entries, const std::string& zipName) {
    try {
      archive_ = maker.Archive(entries, zipName, *sink_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::unique_ptr<OutputSink> sink_;
  std::optional<PatchFile> archive_;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: joined before the members it writes go
};

}  // namespace

std::vector<PatchFile> MakeFiles(const platform::Path& newGame, const TreeDiff& diff, const std::string& zipName,
                                 StagedRelease* staging, IPublisherListener& listener) {
  listener.OnPhase("compressing", BytesToCompress(diff));
  FileMaker maker(newGame, staging, listener);
  std::vector<PatchFile> files;
  ArchiveThread archive(maker, diff, zipName);
  for (const ChangedFile& file : diff.files) files.push_back(maker.Plain(file));  // a throw joins the archive's thread
  // The archive comes last, after every plain file, as the header promises.
  if (std::optional<PatchFile> zip = archive.Finish()) files.push_back(std::move(*zip));
  listener.OnPhaseEnd();
  return files;
}

}  // namespace publisher
