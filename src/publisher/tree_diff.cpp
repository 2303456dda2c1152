/*
 * Compares two game trees in two passes that share one ByteComparer and its progress callback.
 * Plain files are listed recursively, refused when they are links or special entries, cleared of
 * the launcher's own top-level files, and compared by size and then byte by byte. The data pack is
 * read through its index and compared entry by entry, by name and by content. Changes and
 * additions in the new tree are collected first and deletions after, all into one TreeDiff, and
 * any unreadable file or damaged pack throws PublishError.
 */
#include "publisher/tree_diff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

// Each of ByteComparer's two buffers holds this many bytes (1 MiB), which bounds memory however
// large a file or pack entry is.
constexpr std::size_t kChunk = 1 << 20;

// Written by the launcher or the game for one install (versions, bookkeeping, resume records,
// the player's choices, temporaries), never shipped from the publisher's tree.
constexpr std::array kStateFiles = {
    "curpatchinfo.dat", "gameversionmanage.ini", "patchver.txt", "patchver.ini", "patchinfo.pfo",
    "download.ifo",     "patchinfo.ini",         "ipaddress.ini", "testserver.dat", "patchone2.ini",
    "datas.sai",        "datas.sac",             "tmp.sai",       "tmp.sac",        "release.time",
    "patchone2.time",
};

std::string Lower(std::string text) {
  // Only ASCII letters are lowered; bytes at or above 0x80 pass through untouched, so UTF-8
  // sequences in names stay as they are whatever the locale.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return text;
}

struct ListedFile {
  std::string path;  // relative, "/" separated
  std::uint64_t size = 0;
};

// A tree is published as plain files and folders only: a link would ship what it points at (a
// secret key beside the build), and reading a FIFO would never end. Looked at before anything is
// opened or written.
void CheckEntryKind(const platform::Path& path, platform::EntryKind kind) {
  if (kind == platform::EntryKind::kLink) {
    throw PublishError(platform::PathToUtf8(path) + ": a symbolic link; a release ships only plain files and folders");
  }
  if (kind == platform::EntryKind::kSpecial) {
    throw PublishError(platform::PathToUtf8(path) + ": a FIFO, socket or device; a release ships only plain files and folders");
  }
}

void ListBelow(const platform::Path& root, const std::string& prefix, std::map<std::string, ListedFile>& files) {
  const auto entries = platform::ListDirectory(prefix.empty() ? root : root / platform::PathFromUtf8(prefix));
  if (!entries) throw PublishError(platform::PathToUtf8(root / platform::PathFromUtf8(prefix)) + ": cannot be read");
  for (const auto& entry : *entries) {
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    const platform::EntryKind kind = platform::KindOf(root / platform::PathFromUtf8(relative));
    // The kind is checked before recursing or taking a length, so a link to a folder is never
    // followed.
    CheckEntryKind(root / platform::PathFromUtf8(relative), kind);
    if (kind == platform::EntryKind::kDirectory) {
      ListBelow(root, relative, files);
    } else if (!IsLauncherStateFile(relative)) {
      const auto size = platform::FileLength(root / platform::PathFromUtf8(relative));
      if (!size) throw PublishError(platform::PathToUtf8(root / platform::PathFromUtf8(relative)) + ": cannot be read");
      // Keyed by relative path, so both listings iterate in byte order of their paths.
      files[relative] = {relative, *size};
    }
  }
}

// Launchers find names without regard to case, so two such names would write one file on every
// player's disk, the last one fetched winning.
void CheckCaseCollisions(const platform::Path& root, const std::map<std::string, ListedFile>& files) {
  std::map<std::string, std::string> byFolded;
  for (const auto& [relative, file] : files) {
    // Example: "Data/A.txt" and "data/a.txt" fold to one key; whichever comes second in byte order
    // is reported, naming the first as the one it clashes with.
    const auto [other, added] = byFolded.emplace(Lower(relative), relative);
    if (!added) {
      throw PublishError(platform::PathToUtf8(root / platform::PathFromUtf8(relative)) + ": differs from " + other->second +
                         " only in case; launchers would write both to one file");
    }
  }
}

std::map<std::string, ListedFile> ListTree(const platform::Path& root) {
  if (!platform::IsDirectory(root)) throw PublishError(platform::PathToUtf8(root) + ": not a folder");
  std::map<std::string, ListedFile> files;
  ListBelow(root, "", files);
  return files;
}

platform::File OpenForReading(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  if (!file) throw PublishError(platform::PathToUtf8(path) + ": cannot be read");
  return std::move(*file);
}

// Compares files chunk by chunk through two buffers made once for the whole comparison: a tree of
// many small files would otherwise make (and clear) two of them per file.
class ByteComparer {
 public:
  explicit ByteComparer(const CompareProgress& progress) : progress_(progress), left_(kChunk), right_(kChunk) {}

  // Compares size bytes from both files' current positions.
  bool Same(platform::File& a, platform::File& b, std::uint64_t size, const std::string& what) {
    while (size > 0) {
      // Example: 2.5 MiB is compared as 1 MiB, 1 MiB and 0.5 MiB; the loop returns at the first
      // differing chunk without reading the rest.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
      if (!a.ReadExact(left_.data(), want) || !b.ReadExact(right_.data(), want)) {
        throw PublishError(what + ": cannot be read");
      }
      // Progress gets one chunk's size per pair of reads, not the bytes of both files.
      if (progress_) progress_(want);
      if (std::memcmp(left_.data(), right_.data(), want) != 0) return false;
      size -= want;
    }
    return true;
  }

  bool SameFile(const platform::Path& a, const platform::Path& b) {
    platform::File left = OpenForReading(a);
    platform::File right = OpenForReading(b);
    const auto size = left.Size();
    // A size that cannot be taken makes the files count as different instead of failing the
    // comparison.
    if (!size || right.Size() != size) return false;
    return Same(left, right, *size, platform::PathToUtf8(b));
  }

 private:
  // Held by reference, so the callback must outlive the comparer, as it does inside CompareTrees.
  const CompareProgress& progress_;
  std::vector<char> left_, right_;
};

void ComparePlainFiles(const platform::Path& oldTree, const platform::Path& newTree, ByteComparer& compare,
                       TreeDiff& diff) {
  const auto before = ListTree(oldTree);
  const auto after = ListTree(newTree);
  // Case clashes are checked only in the new tree, the one being shipped; the old tree is not
  // checked.
  CheckCaseCollisions(newTree, after);
  for (const auto& [relative, file] : after) {
    const auto old = before.find(relative);
    const bool added = old == before.end();
    // The size test short-circuits, so bytes are read only for files present in both trees with
    // equal lengths.
    if (added || old->second.size != file.size ||
        !compare.SameFile(oldTree / platform::PathFromUtf8(relative), newTree / platform::PathFromUtf8(relative))) {
      diff.files.push_back({relative, file.size, added});
    }
  }
  // Deletions are found after all changes, walking the old listing in path order.
  for (const auto& [relative, file] : before) {
    if (!after.contains(relative)) diff.deletedFiles.push_back(relative);
  }
}

// A tree's data pack; an empty index when the tree has none.
struct Pack {
  pack::PackIndex index;
  std::optional<platform::File> content;
};

Pack ReadPack(const platform::Path& tree) {
  Pack pack;
  const platform::Path indexPath = tree / pack::kPackIndexName;
  // With no index file the pack is empty and content stays unset; its entry list is then empty, so
  // SameEntry never reaches the missing content.
  if (!platform::FileExists(indexPath)) return pack;
  platform::File index = OpenForReading(indexPath);
  if (!pack.index.Read(index)) throw PublishError(platform::PathToUtf8(indexPath) + ": damaged index");
  pack.content = OpenForReading(tree / pack::kPackContentName);
  const auto size = pack.content->Size();
  for (const pack::PackEntry& entry : pack.index.entries()) {
    // The offset is widened to 64 bits so that offset plus size cannot wrap before it is compared
    // with the content length; a length that cannot be taken refuses every entry.
    if (!size || std::uint64_t{entry.offset} + entry.size > *size) {
      throw PublishError(platform::PathToUtf8(indexPath) + ": an entry lies past the end of " + pack::kPackContentName);
    }
  }
  return pack;
}

std::map<std::string, const pack::PackEntry*> EntriesByName(const pack::PackIndex& index) {
  std::map<std::string, const pack::PackEntry*> byName;
  // emplace keeps the first entry when a name repeats; the pointers stay valid only while the
  // index they point into is alive.
  for (const pack::PackEntry& entry : index.entries()) byName.emplace(std::string(index.NameOf(entry)), &entry);
  return byName;
}

bool SameEntry(Pack& before, const pack::PackEntry& old, Pack& after, const pack::PackEntry& entry,
               ByteComparer& compare) {
  if (old.size != entry.size) return false;
  // Each comparison seeks both files first, because Same reads from wherever the files currently
  // stand.
  if (!before.content->Seek(old.offset) || !after.content->Seek(entry.offset)) {
    throw PublishError(std::string(pack::kPackContentName) + ": cannot be read");
  }
  return compare.Same(*before.content, *after.content, entry.size, pack::kPackContentName);
}

void ComparePacks(const platform::Path& oldTree, const platform::Path& newTree, ByteComparer& compare,
                  TreeDiff& diff) {
  Pack before = ReadPack(oldTree);
  Pack after = ReadPack(newTree);
  const auto oldEntries = EntriesByName(before.index);
  const auto newEntries = EntriesByName(after.index);
  for (const auto& [name, entry] : newEntries) {
    const auto old = oldEntries.find(name);
    const bool added = old == oldEntries.end();
    if (added || !SameEntry(before, *old->second, after, *entry, compare)) {
      // The name stays in the pack's stored encoding, and the offset points into the new tree's
      // content file.
      diff.entries.push_back({name, entry->offset, entry->size, added});
    }
  }
  for (const auto& [name, entry] : oldEntries) {
    // Only deleted names are converted from ANSI to UTF-8; the changed entries above keep the
    // stored form.
    if (!newEntries.contains(name)) diff.deletedEntries.push_back(platform::AnsiToUtf8(name));
  }
}

}  // namespace

bool IsLauncherStateFile(const std::string& relative) {
  // A path with any folder part is never a state file; the rest is matched without regard to case,
  // so "PatchVer.INI" counts.
  if (relative.find('/') != std::string::npos) return false;
  const std::string name = Lower(relative);
  return std::find(kStateFiles.begin(), kStateFiles.end(), name) != kStateFiles.end();
}

TreeDiff CompareTrees(const platform::Path& oldTree, const platform::Path& newTree, const CompareProgress& progress) {
  TreeDiff diff;
  ByteComparer compare(progress);
  // Plain files are compared before the pack, so their bytes come first in the progress and their
  // list is filled first.
  ComparePlainFiles(oldTree, newTree, compare, diff);
  ComparePacks(oldTree, newTree, compare, diff);
  return diff;
}

}  // namespace publisher
