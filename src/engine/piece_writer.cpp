/*
 * Carries out a RepairPlan in the game folder. The constructor indexes every planned write by its
 * piece's hash, PrepareFiles gives each planned file its folder and final size, and Write puts
 * each arriving piece into every place waiting for that hash. Writes go through one open file,
 * reopened only when the path changes. FinishPack builds the new pack index from the plan's layout
 * and renames content, then index, into place; only the first failure is kept.
 */
#include "engine/piece_writer.h"

#include "pack/data_pack_tool.h"
#include "pack/pack_index.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "signing/release_manifest.h"

namespace engine {
namespace {

platform::Path GameFile(const platform::Path& folder, std::string_view name) {
  return platform::GamePath(folder, platform::Utf8ToWide(name));
}

std::optional<platform::File> OpenForWriting(const platform::Path& path) {
  platform::MakeWritable(path);
  auto file = platform::File::Open(path, platform::File::Mode::ReadWrite);
  // Create is tried only when the file is absent, so an existing file that cannot be opened is
  // never replaced by an empty one.
  if (!file && !platform::FileExists(path)) file = platform::File::Open(path, platform::File::Mode::Create);
  return file;
}

}  // namespace

PieceWriter::PieceWriter(const RepairPlan& plan) : plan_(plan) {
  // A multimap, as one hash may fill several places; waiting_ counts every place, so a piece
  // wanted at two places lowers it by 2.
  for (const PieceWrite& write : plan.writes) places_.emplace(write.hash, &write);
  waiting_ = plan.writes.size();
}

bool PieceWriter::Fail(std::string what, const platform::Path& file) {
  // Keeps only the first failure, with the system error read at that moment.
  if (!failure_) failure_ = platform::Failure{std::move(what), platform::PathToUtf8(file), "", platform::LastSystemError()};
  return false;
}

platform::File* PieceWriter::Open(const platform::Path& file) {
  if (open_ && openPath_ == file) return &*open_;
  open_.reset();
  open_ = OpenForWriting(file);
  openPath_ = file;
  return open_ ? &*open_ : nullptr;
}

bool PieceWriter::PrepareFiles() {
  for (const auto& [path, size] : plan_.sizes) {
    if (!platform::MakeDirectoryPath(path.parent_path())) return Fail("cannot create the folder of", path);
    platform::File* file = Open(path);
    if (!file) return Fail("cannot open", path);
    if (!file->Truncate(size)) return Fail("cannot give its size to", path);
  }
  return true;
}

bool PieceWriter::Write(const signing::Digest& hash, std::span<const std::uint8_t> bytes) {
  const auto [first, last] = places_.equal_range(hash);
  for (auto place = first; place != last; ++place) {
    const PieceWrite& write = *place->second;
    platform::File* file = Open(write.file);
    if (!file) return Fail("cannot open", write.file);
    if (!file->WriteAt(write.offset, bytes.data(), bytes.size())) return Fail("cannot write", write.file);
    --waiting_;
  }
  // Erased only once every place is written, so a later Write of the same hash writes nothing; a
  // failure returns before this and leaves the places.
  places_.erase(first, last);
  return true;
}

std::optional<std::vector<std::uint8_t>> PieceWriter::ReadCopy(const signing::Digest& hash, std::uint32_t size) const {
  const auto copy = plan_.copies.find(hash);
  if (copy == plan_.copies.end()) return std::nullopt;
  auto file = platform::File::Open(copy->second.file, platform::File::Mode::Read);
  std::vector<std::uint8_t> bytes(size);
  if (!file || !file->Seek(copy->second.offset) || !file->ReadExact(bytes.data(), bytes.size())) return std::nullopt;
  signing::Hasher hasher;
  hasher.Add(bytes.data(), bytes.size());
  // Rehashed because the copy may have changed since the plan was made; a missing copy, a short
  // file or another hash gives nullopt.
  if (hasher.Finish().hash != hash) return std::nullopt;
  return bytes;
}

bool PieceWriter::FinishPack(const platform::Path& folder) {
  // Releases the file Write used last, which may be the rebuilt content, before it is reopened and
  // renamed.
  open_.reset();
  const platform::Path content = RebuiltContentFile(folder);
  const platform::Path index = RebuiltIndexFile(folder);
  auto out = platform::File::Open(content, platform::File::Mode::ReadWrite);
  if (!out) return Fail("cannot open", content);
  // The old content may be missing; that fails only when a slot is carried from it.
  auto old = platform::File::Open(GameFile(folder, pack::kPackContentName), platform::File::Mode::Read);
  pack::PackIndex made;
  for (const PackSlot& slot : plan_.layout) {
    const std::size_t position = made.AddEntry(slot.packName, pack::PackNameHash(slot.packName));
    made.entries()[position].offset = slot.offset;
    made.entries()[position].size = slot.size;
    // A carried slot copies slot.size bytes from its old offset to its new one; a short copy
    // fails.
    if (!slot.carriedFrom) continue;
    if (!old || !old->Seek(*slot.carriedFrom) || !out->Seek(slot.offset) ||
        old->CopyTo(*out, slot.size) != std::optional<std::uint64_t>(slot.size)) {
      return Fail("cannot carry an extra entry over into", content);
    }
  }
  // Closed before the renames: Windows refuses to replace a file that is still open.
  old.reset();
  if (!out->Sync()) return Fail("cannot write", content);
  out.reset();
  auto written = platform::File::Open(index, platform::File::Mode::Create);
  if (!written || !made.Write(*written) || !written->Sync()) return Fail("cannot write", index);
  written.reset();
  // The pack tool's order: a stop between the two renames leaves Tmp.sai alone, which the next
  // run puts in place (pack::FinishPendingReplacement).
  const platform::Path packContent = GameFile(folder, pack::kPackContentName);
  const platform::Path packIndex = GameFile(folder, pack::kPackIndexName);
  platform::MakeWritable(packContent);
  if (!platform::RenameReplacing(content, packContent)) return Fail("cannot put in place", packContent);
  platform::MakeWritable(packIndex);
  if (!platform::RenameReplacing(index, packIndex)) return Fail("cannot put in place", packIndex);
  // Flushes the folder so that the renames themselves reach the disk.
  platform::SyncDirectory(folder);
  return true;
}

std::vector<std::string> PieceWriter::RemoveExtras(const platform::Path& folder) const {
  std::vector<std::string> kept;
  for (const std::string& name : plan_.removals) {
    const platform::Path path = GameFile(folder, name);
    platform::MakeWritable(path);
    // A name that cannot be erased is returned, not recorded as a failure, and the remaining names
    // are still tried.
    if (!platform::EraseFile(path)) kept.push_back(name);
  }
  return kept;
}

}  // namespace engine
