#include "pack/data_pack_tool.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "names/portable_name.h"
#include "pack/pack_name.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace pack {

namespace {

// Deeper trees are not walked.
constexpr std::size_t kMaxDirectoryDepth = 64;
constexpr std::uint64_t kMaxPackOffset = std::numeric_limits<std::uint32_t>::max();

// Which listener slot reports an error: the phase of the run it came from.
enum class Phase { DirectoryCheck, Listing, Copy };

// The tool's internal error; it never leaves a run.
struct ArcError {
  Phase phase;
  std::string message;  // ANSI code page
};

[[noreturn]] void Raise(Phase phase, std::string_view prefix, std::string_view subject) {
  throw ArcError{phase, std::string(prefix) + std::string(subject) + "]"};
}

// The error of a file that could not be opened or replaced just now: when another program holds
// it, the error says so instead.
[[noreturn]] void RaiseOn(Phase phase, std::string_view prefix, const platform::Path& file, std::string_view subject) {
  if (platform::HeldByAnotherProgram(file)) Raise(phase, "Error: another program is using the file[", subject);
  Raise(phase, prefix, subject);
}

// Directory text with "/" separators and one at the end ("" stays the current directory).
std::string NormaliseDirectory(std::string_view text) {
  std::string normal(text);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (!normal.empty() && normal.back() != '/') normal.push_back('/');
  return normal;
}

// The directory itself: "a/" names only a directory, and a file named "a" must be seen as one.
platform::Path DirectoryPath(const std::string& normal) {
  if (normal.empty()) return platform::Path(".");
  if (normal == "/") return platform::PathFromUtf8(normal);
  return platform::PathFromUtf8(normal.substr(0, normal.size() - 1));
}

// Listener calls; a missing listener hears nothing.
class Reporter {
 public:
  explicit Reporter(IArcCallback* listener) : listener_(listener) {}
  void Status(const std::string& text, int ok) const {
    if (listener_) listener_->OnStatus(text.c_str(), ok);
  }
  void Begin(const std::string& text, int ok, int count) const {
    if (listener_) listener_->OnBegin(text.c_str(), ok, count);
  }
  void File(const std::string& text) const {
    if (listener_) listener_->OnFile(text.c_str());
  }
  void Progress(std::uint32_t bytes) const {
    if (listener_) listener_->OnProgress(bytes);
  }
  void End(const std::string& text, int ok) const {
    if (listener_) listener_->OnEnd(text.c_str(), ok);
  }
  void Error(const ArcError& error) const {
    switch (error.phase) {
      case Phase::DirectoryCheck: Status(error.message, 0); break;
      case Phase::Listing: Begin(error.message, 0, 0); break;
      case Phase::Copy: End(error.message, 0); break;
    }
  }

 private:
  IArcCallback* listener_;
};

std::optional<platform::File> OpenForReading(const platform::Path& path) {
  return platform::File::Open(path, platform::File::Mode::Read);
}

// Creates (or truncates) a file; when that fails, creates the folders above it and tries again.
// A failure to create them names the whole path of the file.
std::optional<platform::File> CreateForWriting(const platform::Path& path) {
  platform::MakeWritable(path);
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::Create);
  if (file) return file;
  const platform::Path parent = path.parent_path();
  if (!parent.empty() && !platform::MakeDirectoryPath(parent)) {
    const std::string file = platform::PathToGenericUtf8(path);
    Raise(Phase::DirectoryCheck, "Error: creating path failed[", platform::Utf8ToAnsi(file));
  }
  return platform::File::Open(path, platform::File::Mode::Create);
}

// The new content file, written at increasing offsets. Copies never hold a whole file in memory.
class ContentWriter {
 public:
  explicit ContentWriter(platform::File out) : out_(std::move(out)) {}

  std::uint64_t offset() const { return offset_; }

  // Copies up to size bytes (fewer when the source ends first); returns the bytes copied.
  // A failed write raises "file read-in failed" naming subject.
  std::uint64_t Copy(platform::File& in, std::uint64_t size, std::string_view subject) {
    const std::optional<std::uint64_t> copied = in.CopyTo(out_, size);
    if (!copied) Raise(Phase::Copy, "Error: file read-in failed[", subject);
    offset_ += *copied;
    // The disk writes what is copied while the copy goes on, instead of all of it at the end.
    if (offset_ - writtenBack_ >= kWriteBackBytes) {
      out_.StartWriteBack(writtenBack_, offset_ - writtenBack_);
      writtenBack_ = offset_;
    }
    return *copied;
  }

  // Makes the content durable before any file is renamed over the old pack.
  bool Finish() {
    const bool synced = out_.Sync();
    out_.Close();
    return synced;
  }

 private:
  static constexpr std::uint64_t kWriteBackBytes = 8u << 20;
  platform::File out_;
  std::uint64_t offset_ = 0;
  std::uint64_t writtenBack_ = 0;  // where the last write-back started so far ends
};

// Entries of the old pack that are kept and lie one after another in both packs, gathered so
// that their bytes are copied with one call instead of one per entry (a pack holds thousands).
// A run stays below a size that keeps the progress reports coming.
class CarriedRun {
 public:
  struct Entry {
    std::string name;
    std::uint32_t size = 0;
    std::uint64_t end = 0;  // where the entry ends, from the run's start
  };
  static constexpr std::uint64_t kMaxBytes = 32u << 20;

  CarriedRun(ContentWriter& out, platform::File& old) : out_(out), old_(old) {}

  // Gives the entry its offset in the new pack and adds it to the run; false when it does not
  // continue the run (copy the run, then add it to the empty one) or lies beyond what an offset
  // can express (a damaged pack, or one that would grow too large).
  bool Extend(PackEntry& entry, const std::string& name) {
    const bool continues = entries_.empty() || (entry.offset == oldStart_ + bytes_ && bytes_ + entry.size <= kMaxBytes);
    if (!continues) return false;
    if (entries_.empty()) oldStart_ = entry.offset;
    const std::uint64_t newOffset = out_.offset() + bytes_;
    if (newOffset + entry.size > kMaxPackOffset) return false;
    entry.offset = static_cast<std::uint32_t>(newOffset);
    bytes_ += entry.size;
    entries_.push_back({name, entry.size, bytes_});
    return true;
  }
  // The bytes copied (fewer than gathered when the old pack ends first); nullopt when the old
  // pack cannot be read there.
  std::optional<std::uint64_t> Copy() {
    if (entries_.empty()) return 0;
    if (!old_.Seek(oldStart_)) return std::nullopt;
    return out_.Copy(old_, bytes_, entries_.front().name);
  }
  const std::vector<Entry>& entries() const { return entries_; }
  void Clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  ContentWriter& out_;
  platform::File& old_;
  std::uint64_t oldStart_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<Entry> entries_;
};

// One build or update: the directories, the index being made and the listener.
class PackRun {
 public:
  PackRun(PackIndex& index, IArcCallback* listener, const ReplaceStepHook& hook)
      : index_(index), report_(listener), hook_(hook) {}

  const Reporter& report() const { return report_; }

  // The texts name the directories as given; the files are found as Windows finds them, without
  // regard to case ("datas" is an existing "Datas", "Datas.sai" an existing "DATAS.SAI").
  void SetDirectories(std::string_view sourceText, std::string_view packText) {
    sourceText_ = NormaliseDirectory(sourceText);
    packText_ = NormaliseDirectory(packText);
    sourceDirectory_ = platform::ResolveNameCase(DirectoryPath(sourceText_));
    packDirectory_ = platform::ResolveNameCase(DirectoryPath(packText_));
  }
  platform::Path SourcePath(const platform::Path& relative) const { return sourceDirectory_ / relative; }
  platform::Path PackPath(const char* name) const { return platform::ResolveNameCase(packDirectory_ / name); }
  // A source file as the reports name it: the source directory and the file's pack name.
  std::string SourceText(const std::string& packName) const { return platform::Utf8ToAnsi(sourceText_) + packName; }
  std::string PackText(const char* name) const { return platform::Utf8ToAnsi(packText_ + name); }
  std::string SourceDirectoryText() const { return platform::Utf8ToAnsi(sourceText_); }

  bool SourceExists() const { return platform::FileExists(sourceDirectory_); }
  bool SourceIsDirectory() const { return platform::IsDirectory(sourceDirectory_); }
  std::vector<ListedFile> ListSource() const { return ListFilesRecursive(sourceDirectory_); }

  // A half-done replacement of an earlier run is finished before anything reads the pack.
  bool RecoverPending() const { return FinishPendingReplacement(packDirectory_); }

  void CreatePackDirectory() const {
    if (!packText_.empty() && !platform::MakeDirectoryPath(packDirectory_)) {
      Raise(Phase::DirectoryCheck, "Error: creating path failed[", platform::Utf8ToAnsi(packText_));
    }
  }

  void ReadIndex() {
    std::optional<platform::File> file = OpenForReading(PackPath(kPackIndexName));
    if (!file) RaiseOn(Phase::Listing, "Error: opening index file failed[", PackPath(kPackIndexName), PackText(kPackIndexName));
    if (!index_.Read(*file)) Raise(Phase::Listing, "Error: opening index file failed[", PackText(kPackIndexName));
    // A damaged entry whose name lies beyond the name area has no name, and no lookup finds it.
    // Kept, it would take on the name appended at its offset and shadow the file merged there.
    const std::size_t nameBytes = index_.nameArea().size();
    std::erase_if(index_.entries(), [nameBytes](const PackEntry& entry) { return entry.nameOffset >= nameBytes; });
  }

  // Marks the listed files that the pack holds for replacement and appends the others.
  void MergeFileList(const std::vector<ListedFile>& files) {
    index_.TakeLookupCopy();
    for (const ListedFile& file : files) {
      const int found = index_.Lookup(file.name);
      if (found < 0) {
        index_.AddEntry(file.name, PackNameHash(file.name));
      } else {
        index_.entries()[static_cast<std::size_t>(found)].size = 0;
        index_.entries()[static_cast<std::size_t>(found)].offset = 0;
      }
      sourceFiles_.emplace(file.name, file.relative);
    }
  }

  void CopyForUpdate() {
    std::optional<platform::File> old = OpenForReading(PackPath(kPackContentName));
    if (!old) RaiseOn(Phase::Copy, "Error:opening data file failed[", PackPath(kPackContentName), PackText(kPackContentName));
    ContentWriter out = CreateContent("Error: creating target file failed[");
    CarriedRun carried(out, *old);
    for (PackEntry& entry : index_.entries()) {
      const std::string name(index_.NameOf(entry));
      if (entry.size == 0 && entry.offset == 0) {
        CarryOver(carried);
        report_.File("Updating" + name);
        auto source = sourceFiles_.find(name);
        if (source != sourceFiles_.end()) CopySourceFile(out, entry, source->second, SourceText(name));
      } else {
        if (!carried.Extend(entry, name)) {
          CarryOver(carried);
          if (!carried.Extend(entry, name)) Raise(Phase::Copy, "Error: file read-in failed[", name);
        }
      }
    }
    CarryOver(carried);
    FinishContent(out, "Error: creating target file failed[");
  }

  void CopyForBuild(const std::vector<ListedFile>& files) {
    ContentWriter out = CreateContent("Error: creating file failed[");
    for (std::size_t i = 0; i < files.size(); ++i) {
      PackEntry& entry = index_.entries()[i];
      entry.hash = PackNameHash(index_.NameOf(entry));
      const std::string text = SourceText(files[i].name);
      report_.File(text);
      CopySourceFile(out, entry, files[i].relative, text);
    }
    FinishContent(out, "Error: creating file failed[");
  }

  // Both temporaries are on disk (synced as they were finished) before either replaces the pack.
  // The directory is synced once, at the end: the file systems the game runs on (journalled) keep
  // the operations on one directory in order, so after a crash the folder shows a prefix of
  // create Tmp.sac, create Tmp.sai, rename Tmp.sac, rename Tmp.sai, and FinishPendingReplacement
  // completes every such prefix. The last sync makes the new pack durable before the caller
  // records the new version.
  //
  // Neither file is replaced while another program holds either of them (the game, or a tool
  // reading the pack): the new content without its index would be a pack that lies. Once the
  // content is in place, a failure leaves Tmp.sai as the pending index the next run puts in place.
  void WriteIndexAndReplace() {
    WriteTemporaryIndex();
    const platform::Path& directory = packDirectory_;
    Step(ReplaceStep::TemporariesWritten);
    for (const char* name : {kPackContentName, kPackIndexName}) {
      if (!platform::WaitWhileHeld(PackPath(name))) Raise(Phase::Copy, "Error: another program is using the file[", PackText(name));
    }
    platform::MakeWritable(PackPath(kPackContentName));
    if (!platform::RenameReplacing(PackPath(kTempContentName), PackPath(kPackContentName))) {
      RaiseOn(Phase::Copy, "Error: creating target file failed[", PackPath(kPackContentName), PackText(kPackContentName));
    }
    replacing_ = true;
    Step(ReplaceStep::ContentReplaced);
    platform::MakeWritable(PackPath(kPackIndexName));
    if (!platform::RenameReplacing(PackPath(kTempIndexName), PackPath(kPackIndexName))) {
      RaiseOn(Phase::Copy, "Error: creating index file failed[", PackPath(kPackIndexName), PackText(kPackIndexName));
    }
    platform::SyncDirectory(directory);
    Step(ReplaceStep::IndexReplaced);
  }

  // After a failure: the temporaries this run wrote go, unless they replace the pack already.
  // The index goes first: a Tmp.sai without a Tmp.sac is a pending index to put in place.
  void DiscardTemporaries() const {
    if (!wroteTemporaries_ || replacing_) return;
    for (const char* name : {kTempIndexName, kTempContentName}) {
      platform::MakeWritable(PackPath(name));
      platform::EraseFile(PackPath(name));
    }
  }

 private:
  ContentWriter CreateContent(std::string_view failure) {
    wroteTemporaries_ = true;
    std::optional<platform::File> file = CreateForWriting(PackPath(kTempContentName));
    if (!file) Raise(Phase::Copy, failure, PackText(kTempContentName));
    return ContentWriter(std::move(*file));
  }

  void FinishContent(ContentWriter& out, std::string_view failure) const {
    if (!out.Finish()) Raise(Phase::Copy, failure, PackText(kTempContentName));
  }

  // A source file that cannot be opened leaves its entry empty (size 0, offset 0), unreported.
  // text names the file in a report.
  void CopySourceFile(ContentWriter& out, PackEntry& entry, const platform::Path& relative,
                      const std::string& text) const {
    std::optional<platform::File> in = OpenForReading(SourcePath(relative));
    if (!in) return;
    const std::uint64_t size = in->Size().value_or(0);
    if (out.offset() + size > kMaxPackOffset) Raise(Phase::Copy, "Error: file read-in failed[", text);
    entry.offset = static_cast<std::uint32_t>(out.offset());
    // The size is what was copied: a file that shrank meanwhile must not shift later offsets.
    entry.size = static_cast<std::uint32_t>(out.Copy(*in, size, text));
    report_.Progress(entry.size);
  }

  // Copies the gathered entries of the old pack that are kept and reports each of them; a short
  // read means a damaged pack and fails the run rather than storing bytes that were never read.
  void CarryOver(CarriedRun& run) const {
    const auto copied = run.Copy();
    for (const CarriedRun::Entry& entry : run.entries()) {
      report_.File("Transfering file" + entry.name);
      if (!copied || *copied < entry.end) Raise(Phase::Copy, "Error: file read-in failed[", entry.name);
      report_.Progress(entry.size);
    }
    run.Clear();
  }

  void WriteTemporaryIndex() {
    std::optional<platform::File> file = CreateForWriting(PackPath(kTempIndexName));
    if (!file || !index_.Write(*file) || !file->Sync()) Raise(Phase::Copy, "Error: creating index file failed[", "");
  }

  void Step(ReplaceStep step) const {
    if (hook_) hook_(step);
  }

  PackIndex& index_;
  Reporter report_;
  const ReplaceStepHook& hook_;
  std::string sourceText_;
  std::string packText_;
  platform::Path sourceDirectory_;
  platform::Path packDirectory_;
  std::unordered_map<std::string, platform::Path> sourceFiles_;  // pack name -> relative path
  bool wroteTemporaries_ = false;  // Tmp.sac (and then Tmp.sai) of this run exist
  bool replacing_ = false;         // Tmp.sac has become Datas.sac
};

// Walks a source tree into a file list. A directory reached again below itself (through a link
// back up the tree) is not entered: two such links would otherwise make the walk endless.
class TreeWalker {
 public:
  std::vector<ListedFile> Walk(const platform::Path& root) {
    Enter(root, platform::Path());
    return std::move(files_);
  }

 private:
  void Enter(const platform::Path& directory, const platform::Path& prefix) {
    const platform::Path canonical = Canonical(directory);
    if (ancestors_.size() >= kMaxDirectoryDepth || IsBeingWalked(canonical)) return;
    std::optional<std::vector<platform::DirectoryEntry>> entries = platform::ListDirectory(directory);
    if (!entries) return;
    std::sort(entries->begin(), entries->end(),
              [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
    ancestors_.push_back(canonical);
    for (const platform::DirectoryEntry& entry : *entries) {
      if (entry.name.empty() || entry.name.front() == '.') continue;
      const platform::Path name = platform::PathFromUtf8(entry.name);
      const platform::Path relative = prefix / name;
      if (entry.isDirectory) {
        Enter(directory / name, relative);
      } else {
        Add(relative);
      }
    }
    ancestors_.pop_back();
  }

  // A name met twice (names that differ only in case) is listed once.
  void Add(const platform::Path& relative) {
    std::string name = PackNameFromRelativePath(platform::PathToGenericUtf8(relative));
    if (seen_.insert(name).second) files_.push_back({std::move(name), relative});
  }

  static platform::Path Canonical(const platform::Path& directory) {
    std::error_code error;
    platform::Path canonical = std::filesystem::canonical(directory, error);
    return error ? platform::Path() : canonical;
  }

  bool IsBeingWalked(const platform::Path& canonical) const {
    return !canonical.empty() && std::find(ancestors_.begin(), ancestors_.end(), canonical) != ancestors_.end();
  }

  std::vector<ListedFile> files_;
  std::unordered_set<std::string> seen_;
  std::vector<platform::Path> ancestors_;  // canonical paths of the directories being walked
};

// The files to merge lie where the patcher staged them; one whose name Windows cannot hold (a
// device name, a trailing dot) would be missing from a Windows player's pack, so no system merges
// it: the pack stays as it was.
void RefuseNamesWindowsCannotHold(const std::vector<ListedFile>& files) {
  for (const ListedFile& file : files) {
    const auto problem = names::JudgePortableName(platform::PathToWide(file.relative));
    if (!problem) continue;
    throw ArcError{Phase::Listing, "Error: a name players' systems cannot hold[" + file.name + "]: " +
                                       platform::Utf8ToAnsi(problem->Text())};
  }
}

}  // namespace

std::vector<ListedFile> ListFilesRecursive(const platform::Path& root) { return TreeWalker().Walk(root); }

bool FinishPendingReplacement(const platform::Path& packDirectory) {
  const platform::Path tempIndex = platform::ResolveNameCase(packDirectory / kTempIndexName);
  const platform::Path tempContent = platform::ResolveNameCase(packDirectory / kTempContentName);
  const platform::Path index = platform::ResolveNameCase(packDirectory / kPackIndexName);
  // Tmp.sac exists from before Tmp.sai is written until it becomes Datas.sac, so a Tmp.sai
  // without a Tmp.sac is a complete index whose content is already in place.
  if (!platform::FileExists(tempIndex) || platform::FileExists(tempContent)) return true;
  platform::MakeWritable(index);
  if (!platform::RenameReplacing(tempIndex, index)) return false;
  platform::SyncDirectory(packDirectory);
  return true;
}

void DataPackTool::Run() {
  result_ = 1;
  try {
    if (mode_ == kPackModeUpdate) UpdatePack();
    if (mode_ == kPackModeBuild) BuildPack();
  } catch (const std::exception& error) {
    // Nothing but the tool's own errors is expected here (memory exhaustion at worst).
    result_ = 0;
    Reporter(listener_).End(std::string("Error: ") + error.what(), 0);
  }
}

void DataPackTool::UpdatePack() {
  PackRun run(index_, listener_, replaceHook_);
  try {
    index_.Clear();
    run.SetDirectories(sourceText_, packText_);
    const bool recovered = run.RecoverPending();
    if (!run.SourceExists()) return run.report().End("Done", 1);
    if (!run.SourceIsDirectory()) Raise(Phase::DirectoryCheck, "Error:data is not path[", run.SourceDirectoryText());
    run.report().Status("Creating the file list", 1);
    if (!recovered) {
      RaiseOn(Phase::Listing, "Error: opening index file failed[", run.PackPath(kPackIndexName), run.PackText(kPackIndexName));
    }
    run.ReadIndex();
    const std::vector<ListedFile> files = run.ListSource();
    if (files.empty()) return run.report().End("Done", 1);
    RefuseNamesWindowsCannotHold(files);
    run.MergeFileList(files);
    index_.SortByName();
    run.report().Begin("Begins", 1, static_cast<int>(index_.entries().size()));
    run.CopyForUpdate();
    run.WriteIndexAndReplace();
    run.report().End("Done", 1);
  } catch (const ArcError& error) {
    result_ = 0;
    run.DiscardTemporaries();
    run.report().Error(error);
  }
}

void DataPackTool::BuildPack() {
  PackRun run(index_, listener_, replaceHook_);
  try {
    index_.Clear();
    run.SetDirectories(sourceText_, packText_);
    if (!run.SourceExists()) Raise(Phase::DirectoryCheck, "Error:data path not existed[", run.SourceDirectoryText());
    if (!run.SourceIsDirectory()) Raise(Phase::DirectoryCheck, "Error:data can not be path[", run.SourceDirectoryText());
    run.CreatePackDirectory();
    // The new pack replaces both files, but a pending index must not be left behind for it.
    if (!run.RecoverPending()) {
      RaiseOn(Phase::Copy, "Error: creating file failed[", run.PackPath(kPackIndexName), run.PackText(kTempIndexName));
    }
    run.report().Status("Creating the file list.....", 1);
    const std::vector<ListedFile> files = run.ListSource();
    for (const ListedFile& file : files) index_.AddEntry(file.name, 0);
    run.report().Begin("Begins", 1, static_cast<int>(files.size()));
    run.CopyForBuild(files);
    run.WriteIndexAndReplace();
    run.report().End("Done", 1);
  } catch (const ArcError& error) {
    result_ = 0;
    run.DiscardTemporaries();
    run.report().Error(error);
  }
}

}  // namespace pack
