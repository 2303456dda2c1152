/*
 * Turns the new game into content-store objects and an install record, then plans which old
 * records and objects leave. MakeRecord reads every loose file and every data pack entry, and
 * RecordMaker cuts each one into pieces. ObjectWriter turns each piece into an object: it reuses
 * one the tree or this run already has, and otherwise compresses it and stages it, or only counts
 * it when there is no staging, all in the shared StorePlan. StageStore then checks that the record
 * reads back and stages it when the tree's copy differs. Last, PlanRemovals picks the records past
 * the kept count and the objects that no kept record names.
 */
#include "publisher/release_store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "pack/data_pack_tool.h"
#include "pack/pack_name.h"
#include "platform/file_mapping.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"
#include "publisher/release_checks.h"
#include "publisher/release_old_deltas.h"
#include "publisher/tree_diff.h"
#include "signing/release_manifest.h"
#include "store/chunker.h"
#include "store/install_record.h"
#include "store/object_codec.h"
#include "store/store_layout.h"

namespace publisher {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Maps a whole file for reading and hints sequential access, since every caller reads it once from
// front to back. A file that cannot be mapped stops the release with its path.
platform::FileMapping MapFile(const platform::Path& path) {
  auto mapping = platform::FileMapping::Open(path);
  if (!mapping) throw PublishError(platform::PathToUtf8(path) + ": cannot be read");
  mapping->AdviseSequential();
  return std::move(*mapping);
}

// The objects of a record as they come: each piece's object is looked for in the tree and among
// those staged by this run, and made (or for a dry run weighed) only when neither has it.
class ObjectWriter {
 public:
  ObjectWriter(const platform::Path& server, StagedRelease* staging, StorePlan& plan)
      : server_(server), staging_(staging), plan_(plan) {}

  // The hash of each piece decides its object. A hash met earlier in this run gives its stored
  // size at once, so a piece repeated across files is compressed and staged only once. emplace
  // keeps the first entry for a hash.
  store::Piece Add(Bytes bytes) {
    store::Piece piece{static_cast<std::uint32_t>(bytes.size()), store::HashOfPiece(bytes), 0};
    const auto known = stored_.find(piece.hash);
    piece.stored = known != stored_.end() ? known->second : Store(piece.hash, bytes);
    stored_.emplace(piece.hash, piece.stored);
    return piece;
  }

 private:
  // An object already served as a plain file is taken as it stands, by name, and its length on
  // disk is returned without compressing anything. Only otherwise is it compressed, staged when
  // there is staging, and counted as new in the plan.
  std::uint32_t Store(const signing::Digest& hash, Bytes bytes) {
    const std::string name = store::ObjectName(hash);
    const platform::Path served = ServedPath(server_, name);
    if (platform::KindOf(served) == platform::EntryKind::kFile) {
      if (const auto length = platform::FileLength(served)) return static_cast<std::uint32_t>(*length);
    }
    const std::vector<std::uint8_t> stored = store::CompressObject(bytes);
    if (stored.empty()) throw PublishError(name + ": cannot be compressed");
    if (staging_) staging_->StageBytes(name, {reinterpret_cast<const char*>(stored.data()), stored.size()});
    ++plan_.newObjects;
    plan_.bytesAdded += stored.size();
    return static_cast<std::uint32_t>(stored.size());
  }

  platform::Path server_;
  StagedRelease* staging_;
  StorePlan& plan_;
  std::map<signing::Digest, std::uint32_t> stored_;  // objects met so far, by hash
};

class RecordMaker {
 public:
  RecordMaker(ObjectWriter& objects, IPublisherListener& listener) : objects_(objects), listener_(listener) {}

  // Walks the bytes front to back and lets NextCut choose each piece's length from the remaining
  // bytes. Each piece reports its length as progress, so the phase total from BytesToStore is
  // reached exactly when every file and entry is stored. Empty content gets no pieces, only its
  // size and whole-content hash.
  store::RecordedContent Content(std::string name, Bytes bytes) {
    store::RecordedContent content{std::move(name), bytes.size(), store::HashOfPiece(bytes), {}};
    while (!bytes.empty()) {
      const std::size_t length = store::NextCut(bytes);
      content.pieces.push_back(objects_.Add(bytes.first(length)));
      listener_.OnProgress(length);
      bytes = bytes.subspan(length);
    }
    return content;
  }

 private:
  ObjectWriter& objects_;
  IPublisherListener& listener_;
};

// The new game's data pack, its entries in the order the pack tool lays out their content.
struct GamePack {
  pack::PackIndex index;
  std::optional<platform::FileMapping> content;
  std::vector<const pack::PackEntry*> entries;
};

GamePack ReadGamePack(const platform::Path& game) {
  GamePack pack;
  const platform::Path indexPath = game / pack::kPackIndexName;
  // A game without the pack index has no pack: content stays empty and no entries are listed.
  if (!platform::FileExists(indexPath)) return pack;
  auto file = platform::File::Open(indexPath, platform::File::Mode::Read);
  if (!file || !pack.index.Read(*file)) throw PublishError(platform::PathToUtf8(indexPath) + ": damaged index");
  pack.content = MapFile(game / pack::kPackContentName);
  for (const pack::PackEntry& entry : pack.index.entries()) {
    // The offset is widened to 64 bits before the size is added, so the sum cannot wrap. For
    // example, an offset of 0xFFFFFFF0 with a size of 0x20 gives 0x100000010, which is past any
    // shorter content.
    if (std::uint64_t{entry.offset} + entry.size > pack.content->size()) {
      throw PublishError(platform::PathToUtf8(indexPath) + ": an entry lies past the end of " + pack::kPackContentName);
    }
    pack.entries.push_back(&entry);
  }
  // Sorting by CompareAnsiNames puts the entries in the pack tool's layout order, so the mapped
  // content is read in that order.
  std::sort(pack.entries.begin(), pack.entries.end(), [&](const pack::PackEntry* a, const pack::PackEntry* b) {
    return pack::CompareAnsiNames(pack.index.NameOf(*a), pack.index.NameOf(*b)) < 0;
  });
  return pack;
}

std::string EntryName(const pack::PackIndex& index, const pack::PackEntry& entry) {
  // An empty name from EntryNameOfPack means the pack name could not be converted. The error shows
  // the name converted from ANSI so that it can be read.
  const std::string name = store::EntryNameOfPack(index.NameOf(entry));
  if (name.empty()) throw PublishError("pack entry \"" + platform::AnsiToUtf8(index.NameOf(entry)) + "\": not a GBK name");
  return name;
}

// The phase total is the loose file sizes plus the pack entry sizes, the same bytes RecordMaker
// later reports piece by piece.
std::uint64_t BytesToStore(const std::vector<GameFile>& files, const GamePack& pack) {
  std::uint64_t total = 0;
  for (const GameFile& file : files) total += file.size;
  for (const pack::PackEntry* entry : pack.entries) total += entry->size;
  return total;
}

store::InstallRecord MakeRecord(const StoreRequest& request, ObjectWriter& objects, IPublisherListener& listener) {
  const std::vector<GameFile> files = ListGameFiles(request.newGame);
  const GamePack pack = ReadGamePack(request.newGame);
  listener.OnPhase("storing", BytesToStore(files, pack));
  RecordMaker maker(objects, listener);
  store::InstallRecord record{request.version, request.playerFiles, {}, {}};
  // Loose files go into the record first, in ListGameFiles order, and pack entries follow in
  // layout order. Each file is mapped only while its content is cut, so besides the pack only one
  // mapping is open at a time.
  for (const GameFile& file : files) {
    const platform::FileMapping bytes = MapFile(request.newGame / platform::PathFromUtf8(file.path));
    record.files.push_back(maker.Content(file.path, bytes.bytes()));
  }
  for (const pack::PackEntry* entry : pack.entries) {
    const Bytes bytes = pack.content->bytes().subspan(entry->offset, entry->size);
    record.entries.push_back(maker.Content(EntryName(pack.index, *entry), bytes));
  }
  listener.OnPhaseEnd();
  return record;
}

// The record's text, only as a player reads it back: a name some player's system cannot hold,
// or two that collide, stop the release here.
std::string RecordText(const store::InstallRecord& record) {
  const std::string text = store::FormatInstallRecord(record);
  // A parse error, or a parsed record that differs from the one made, stops the release before the
  // record itself is staged.
  const store::RecordParse check = store::ParseInstallRecord(text);
  if (!check.ok()) throw PublishError("the install record would be refused by players: " + check.error);
  if (!(check.record == record)) throw PublishError("the install record does not read back as written");
  return text;
}

// The versions whose records the tree holds.
std::vector<std::uint32_t> RecordVersions(const platform::Path& server) {
  std::vector<std::uint32_t> versions;
  const platform::Path folder = ServedPath(server, store::kRecordFolder);
  // A missing record folder, or one that cannot be listed, gives no versions. Only regular files
  // whose names VersionOfRecordFile accepts are counted.
  if (platform::KindOf(folder) != platform::EntryKind::kDirectory) return versions;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
    const auto version = store::VersionOfRecordFile(entry.name);
    if (version && platform::KindOf(folder / platform::PathFromUtf8(entry.name)) == platform::EntryKind::kFile) {
      versions.push_back(*version);
    }
  }
  return versions;
}

store::InstallRecord ReadServedRecord(const platform::Path& server, const std::string& name) {
  const auto text = platform::ReadWholeFile(ServedPath(server, name));
  // An unreadable file is reported as a parse failure, so both cases stop removal planning with
  // the record's name.
  const store::RecordParse parsed = text ? store::ParseInstallRecord(*text) : store::RecordParse{{}, "cannot be read"};
  if (!parsed.ok()) throw PublishError(name + ": " + parsed.error + "; no object of the store is removed while it is kept");
  return parsed.record;
}

std::uint64_t ServedSize(const platform::Path& server, const std::string& name) {
  return platform::FileLength(ServedPath(server, name)).value_or(0);
}

// Which records stay (the newest ones), and the objects no kept record names.
void PlanRemovals(const platform::Path& server, const StoreRequest& request, const store::InstallRecord& made,
                  StagedRelease* staging, StorePlan& plan) {
  std::vector<std::uint32_t> versions = RecordVersions(server);
  // The new version is added when the tree lacks it, so that it takes its place in the count of
  // kept records.
  if (std::find(versions.begin(), versions.end(), request.version) == versions.end()) versions.push_back(request.version);
  std::sort(versions.rbegin(), versions.rend());
  std::set<std::string> named;
  // The new record's objects are named from the record just made, not from the tree's copy, so
  // none of them is ever planned for removal.
  for (const signing::Digest& hash : store::ObjectsOf(made)) named.insert(store::ObjectName(hash));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const std::string name = store::RecordName(versions[i]);
    if (versions[i] == request.version) continue;
    // Example: the tree holds records 5, 6 and 7, the new one is 8, and keepRecords is 3. The
    // order is 8, 7, 6, 5. Record 8 is skipped, 7 and 6 (i is 1 and 2) are kept and their objects
    // named, and 5 (i is 3) is staged for removal with its size counted. With keepRecords 0 every
    // record is kept.
    if (request.keepRecords > 0 && i >= request.keepRecords) {
      plan.oldRecords.push_back(name);
      plan.bytesRemoved += ServedSize(server, name);
      if (staging) staging->StageRemoval(name);
      continue;
    }
    for (const signing::Digest& hash : store::ObjectsOf(ReadServedRecord(server, name))) named.insert(store::ObjectName(hash));
  }
  // Object files below the object folder that no kept record names are planned for removal. They
  // are not staged; RemoveOldObjects removes them later.
  plan.oldObjects = FilesNotNamed(server, store::kObjectFolder, named);
  for (const std::string& name : plan.oldObjects) plan.bytesRemoved += ServedSize(server, name);
}

}  // namespace

StorePlan StageStore(const platform::Path& server, const StoreRequest& request, StagedRelease* staging,
                     IPublisherListener& listener) {
  StorePlan plan;
  ObjectWriter objects(server, staging, plan);
  const store::InstallRecord record = MakeRecord(request, objects, listener);
  const std::string text = RecordText(record);
  plan.record = store::RecordName(request.version);
  plan.objects = store::ObjectsOf(record).size();
  // The record is written only when the tree's text differs. An absent or unreadable record
  // compares unequal, so it is written, and its bytes count toward bytesAdded.
  plan.recordWritten = platform::ReadWholeFile(ServedPath(server, plan.record)) != text;
  if (plan.recordWritten) {
    plan.bytesAdded += text.size();
    if (staging) staging->StageBytes(plan.record, text);
  }
  // Removals are planned last because they need the finished record, whose objects must be named.
  PlanRemovals(server, request, record, staging, plan);
  return plan;
}

std::vector<std::string> RemoveOldObjects(const platform::Path& server, const std::vector<std::string>& names) {
  // RemoveFilesBelow does the removal within the object folder; the names it returns are the ones
  // that stayed.
  return RemoveFilesBelow(server, store::kObjectFolder, names);
}

}  // namespace publisher
