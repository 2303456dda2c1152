#include "publisher/release_staging.h"

#include <algorithm>
#include <array>

#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

constexpr char kJournalName[] = "journal";
constexpr std::string_view kJournalHeader = "autopatch-release-journal 1\n";
// The files a launcher reads first go in last, in this order: when patchinfo.pfo names a patch
// file, that file is already served; release.sig comes right after the list it signs.
constexpr std::array<std::string_view, 3> kControlFiles = {"patchver.ini", "patchinfo.pfo", "release.sig"};

// Patch files first (0), then the control files in their order.
std::size_t CommitRank(const std::string& name) {
  const auto found = std::find(kControlFiles.begin(), kControlFiles.end(), name);
  return found == kControlFiles.end() ? 0 : 1 + static_cast<std::size_t>(found - kControlFiles.begin());
}

// One move of the commit: the staged file new/NAME replaces NAME of the tree; a file that was
// there is kept as old/INDEX until the commit is complete.
struct JournalEntry {
  std::string name;
  bool existed = false;
};

struct Journal {
  bool rollingBack = false;  // a failed commit being undone, not one to finish
  std::vector<JournalEntry> entries;
};

platform::Path Relative(const std::string& name) { return platform::PathFromWide(platform::Utf8ToWide(name)); }
platform::Path Target(const platform::Path& root, const std::string& name) { return root / Relative(name); }
platform::Path NewCopy(const platform::Path& folder, const std::string& name) { return folder / "new" / Relative(name); }
platform::Path Backup(const platform::Path& folder, std::size_t index) {
  return folder / "old" / std::to_string(index);
}

std::string JournalText(const Journal& journal) {
  std::string text(kJournalHeader);
  text += journal.rollingBack ? "state rollback\n" : "state commit\n";
  for (const JournalEntry& entry : journal.entries) {
    text += std::string("file ") + (entry.existed ? "1 " : "0 ") + entry.name + "\n";
  }
  return text;
}

std::optional<Journal> ParseJournal(std::string_view text) {
  if (!text.starts_with(kJournalHeader)) return std::nullopt;
  text.remove_prefix(kJournalHeader.size());
  Journal journal;
  bool stateSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!stateSeen && (line == "state commit" || line == "state rollback")) {
      journal.rollingBack = line == "state rollback";
      stateSeen = true;
    } else if (stateSeen && line.size() > 7 && line.starts_with("file ") && (line[5] == '0' || line[5] == '1') &&
               line[6] == ' ') {
      journal.entries.push_back({std::string(line.substr(7)), line[5] == '1'});
    } else {
      return std::nullopt;
    }
  }
  if (!stateSeen) return std::nullopt;
  return journal;
}

void WriteJournal(const platform::Path& folder, const Journal& journal) {
  if (!platform::WriteFileReplacing(folder / kJournalName, JournalText(journal))) {
    throw PublishError(platform::PathToUtf8(folder / kJournalName) + ": cannot be written; nothing was published");
  }
}

// Moves in every staged file still waiting; a file already moved has left the staging folder.
std::size_t RollForward(const platform::Path& root, const platform::Path& folder, const Journal& journal) {
  std::size_t moved = 0;
  for (const JournalEntry& entry : journal.entries) {
    const platform::Path staged = NewCopy(folder, entry.name);
    if (platform::KindOf(staged) != platform::EntryKind::kFile) continue;
    const platform::Path target = Target(root, entry.name);
    if (!platform::MakeDirectoryPath(target.parent_path()) || !platform::RenameReplacing(staged, target)) {
      throw PublishError(platform::PathToUtf8(target) + ": cannot be put in place; the interrupted release is still unfinished");
    }
    ++moved;
  }
  return moved;
}

// Puts back every file the commit replaced and removes every file it added, newest first.
std::size_t RollBack(const platform::Path& root, const platform::Path& folder, const Journal& journal) {
  std::size_t restored = 0;
  for (std::size_t i = journal.entries.size(); i-- > 0;) {
    const JournalEntry& entry = journal.entries[i];
    const platform::Path target = Target(root, entry.name);
    if (platform::KindOf(Backup(folder, i)) == platform::EntryKind::kFile) {
      if (!platform::RenameReplacing(Backup(folder, i), target)) {
        throw PublishError(platform::PathToUtf8(target) + ": cannot be restored; its earlier copy is kept in " +
                           platform::PathToUtf8(folder));
      }
      ++restored;
    } else if (!entry.existed && platform::KindOf(NewCopy(folder, entry.name)) != platform::EntryKind::kFile &&
               platform::KindOf(target) == platform::EntryKind::kFile) {
      platform::EraseFile(target);
      ++restored;
    }
  }
  return restored;
}

void RemoveStaging(const platform::Path& folder) {
  if (!platform::RemoveTreeNoFollow(folder)) throw PublishError(platform::PathToUtf8(folder) + ": cannot be removed");
}

void CheckStagingEntry(const platform::Path& folder) {
  switch (platform::KindOf(folder)) {
    case platform::EntryKind::kMissing:
    case platform::EntryKind::kDirectory: return;
    case platform::EntryKind::kLink:
      throw PublishError(platform::PathToUtf8(folder) + ": a symbolic link where release keeps its staging folder; remove it");
    default: throw PublishError(platform::PathToUtf8(folder) + ": not a staging folder release made; remove it");
  }
}

std::string RecoverFromJournal(const platform::Path& root, const platform::Path& folder) {
  const auto text = platform::ReadWholeFile(folder / kJournalName);
  const auto journal = text ? ParseJournal(*text) : std::nullopt;
  if (!journal) throw PublishError(platform::PathToUtf8(folder / kJournalName) + ": damaged; put the tree right by hand");
  std::string done;
  if (journal->rollingBack) {
    done = "rolled back an interrupted release: " + std::to_string(RollBack(root, folder, *journal)) +
           " files restored";
  } else {
    done = "finished an interrupted release: " + std::to_string(RollForward(root, folder, *journal)) +
           " files put in place";
  }
  platform::SyncDirectory(root);
  platform::EraseFile(folder / kJournalName);
  return done;
}

}  // namespace

std::unique_ptr<platform::DirectoryLock> HoldServerTree(const platform::Path& serverRoot) {
  platform::DirectoryLock::Result result{};
  auto lock = platform::DirectoryLock::TryAcquire(serverRoot, &result);
  if (result == platform::DirectoryLock::Result::Busy) {
    throw PublishError(platform::PathToUtf8(serverRoot) + ": another patchctl release, sign or verify-release is working on it");
  }
  return lock;
}

std::string RecoverInterruptedRelease(const platform::Path& serverRoot) {
  const platform::Path folder = serverRoot / kStagingFolderName;
  CheckStagingEntry(folder);
  if (platform::KindOf(folder) == platform::EntryKind::kMissing) return {};
  std::string done = "removed the staging folder of an interrupted release; no files were being moved into the tree";
  if (platform::KindOf(folder / kJournalName) == platform::EntryKind::kFile) done = RecoverFromJournal(serverRoot, folder);
  RemoveStaging(folder);
  return done;
}

std::unique_ptr<platform::DirectoryLock> HoldAndRecover(const platform::Path& serverRoot, IPublisherListener& listener) {
  auto lock = HoldServerTree(serverRoot);
  const std::string done = RecoverInterruptedRelease(serverRoot);
  if (!done.empty()) listener.OnRecovered(done);
  return lock;
}

void CheckWritableTarget(const platform::Path& serverRoot, const std::string& name) {
  platform::Path path = serverRoot;
  for (const platform::Path& component : Relative(name)) {
    path /= component;
    const platform::EntryKind kind = platform::KindOf(path);
    if (kind == platform::EntryKind::kLink) {
      throw PublishError(platform::PathToUtf8(path) + ": a symbolic link in the server tree; release does not write through links");
    }
    if (kind == platform::EntryKind::kSpecial) {
      throw PublishError(platform::PathToUtf8(path) + ": a FIFO, socket or device in the server tree");
    }
  }
  if (platform::KindOf(path) == platform::EntryKind::kDirectory) {
    throw PublishError(platform::PathToUtf8(path) + ": a folder where the release puts a file");
  }
}

StagedRelease::StagedRelease(const platform::Path& serverRoot)
    : serverRoot_(serverRoot), folder_(serverRoot / kStagingFolderName) {
  CheckStagingEntry(folder_);
  if (platform::KindOf(folder_) != platform::EntryKind::kMissing) {
    throw PublishError(platform::PathToUtf8(folder_) + ": exists; another release may be running");
  }
  if (!platform::MakeDirectory(folder_)) {
    throw PublishError(platform::PathToUtf8(folder_) + ": cannot be created (is the server tree writable?)");
  }
  // MakeDirectory accepts an existing folder, even through a link: one put there meanwhile is
  // refused before anything is written into it.
  CheckStagingEntry(folder_);
  made_ = true;
  if (!platform::MakeDirectory(folder_ / "new") || !platform::MakeDirectory(folder_ / "old")) {
    throw PublishError(platform::PathToUtf8(folder_) + ": cannot be created (is the server tree writable?)");
  }
}

// A journal left behind means files of the tree are kept in the folder: the next run needs them.
StagedRelease::~StagedRelease() {
  if (made_ && platform::KindOf(folder_ / kJournalName) == platform::EntryKind::kMissing) {
    platform::RemoveTreeNoFollow(folder_);
  }
}

platform::Path StagedRelease::PathOf(const std::string& name) {
  const platform::Path path = NewCopy(folder_, name);
  if (!platform::MakeDirectoryPath(path.parent_path())) throw PublishError(platform::PathToUtf8(path) + ": cannot be created");
  if (staged_.insert(name).second) names_.push_back(name);
  return path;
}

void StagedRelease::Forget(const std::string& name) {
  staged_.erase(name);  // its place in names_ goes at the commit
  platform::EraseFile(NewCopy(folder_, name));
}

void StagedRelease::StageBytes(const std::string& name, std::string_view bytes) {
  if (!platform::WriteWholeFile(PathOf(name), bytes)) throw PublishError(name + ": cannot be staged");
}

std::optional<platform::Path> StagedRelease::Staged(const std::string& name) const {
  if (!staged_.contains(name)) return std::nullopt;
  return NewCopy(folder_, name);
}

// The earlier file is copied aside, not moved, so that the served name never goes missing: the
// new file replaces it in one rename. The copy gets its name only when complete, so a kill while
// copying never leaves a partial backup that a roll-back would put in place.
void StagedRelease::PublishOne(std::size_t index) {
  const std::string& name = names_[index];
  const platform::Path target = Target(serverRoot_, name);
  if (!platform::MakeDirectoryPath(target.parent_path())) throw PublishError(platform::PathToUtf8(target) + ": cannot be created");
  if (platform::KindOf(target) == platform::EntryKind::kFile) {
    const platform::Path part = folder_ / "old" / (std::to_string(index) + ".part");
    if (!platform::DuplicateFile(target, part, false) || !platform::RenameFile(part, Backup(folder_, index))) {
      throw PublishError(platform::PathToUtf8(target) + ": cannot be kept aside");
    }
  }
  if (!platform::RenameReplacing(NewCopy(folder_, name), target)) {
    throw PublishError(platform::PathToUtf8(target) + ": cannot be written");
  }
}

// The names staged now, each in the place of its latest staging.
void StagedRelease::DropForgotten() {
  std::unordered_set<std::string> kept;
  std::vector<std::string> names;
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
    if (staged_.contains(*name) && kept.insert(*name).second) names.push_back(*name);
  }
  names_.assign(names.rbegin(), names.rend());
}

void StagedRelease::Commit() {
  DropForgotten();
  std::stable_sort(names_.begin(), names_.end(),
                   [](const std::string& a, const std::string& b) { return CommitRank(a) < CommitRank(b); });
  Journal journal;
  for (const std::string& name : names_) {
    CheckWritableTarget(serverRoot_, name);
    journal.entries.push_back({name, platform::KindOf(Target(serverRoot_, name)) == platform::EntryKind::kFile});
  }
  WriteJournal(folder_, journal);
  try {
    for (std::size_t i = 0; i < names_.size(); ++i) PublishOne(i);
  } catch (const PublishError&) {
    journal.rollingBack = true;
    // A kill while undoing is undone by the next run; were the journal not rewritten, that run
    // would finish the commit instead, which leaves a whole tree too.
    platform::WriteFileReplacing(folder_ / kJournalName, JournalText(journal));
    RollBack(serverRoot_, folder_, journal);
    platform::SyncDirectory(serverRoot_);
    platform::EraseFile(folder_ / kJournalName);
    throw;
  }
  platform::SyncDirectory(serverRoot_);
  platform::EraseFile(folder_ / kJournalName);  // the commit is complete
}

}  // namespace publisher
