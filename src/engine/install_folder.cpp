/*
 * Compares a game folder with an install record. InspectFolder first holds each recorded file,
 * then reads the data pack's index and content size, then holds each recorded entry. Files and
 * entries both queue their piece checks into one Checks object, and Run checks them all in a
 * single CheckRanges call. Each result is written back into goodPieces through a stored
 * HeldContent pointer. held.files and held.entries are reserved to the record's counts before
 * anything is added, so those pointers stay valid until Run. Last, ExtraFiles walks the folder for
 * names the record does not list.
 */
#include "engine/install_folder.h"

#include <algorithm>
#include <map>
#include <set>

#include "names/item_name.h"
#include "names/launcher_files.h"
#include "names/portable_name.h"
#include "pack/data_pack_tool.h"
#include "platform/path_guard.h"
#include "platform/text.h"
#include "store/player_files.h"

namespace engine {
namespace {

HeldContent HeldOf(const store::RecordedContent& content, bool entry, bool player) {
  HeldContent held;
  held.content = &content;
  held.entry = entry;
  held.player = player;
  return held;
}

// The checks of one inspection and the piece each stands for.
struct Checks {
  // ranges[i] and pieces[i] are pushed together, so the same index always names a range and the
  // piece it checks.
  std::vector<RangeCheck> ranges;
  std::vector<std::pair<HeldContent*, std::size_t>> pieces;

  // Checks every piece of `held` that lies within the held bytes from `base` on in `file`; the
  // others are not good.
  void Add(HeldContent& held, const platform::Path& file, std::uint64_t base) {
    // Starts every piece as not good, so a piece that is not queued stays bad.
    held.goodPieces.assign(held.content->pieces.size(), false);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < held.content->pieces.size(); ++i) {
      const store::Piece& piece = held.content->pieces[i];
      // Only a piece lying wholly within the held bytes is checked. With pieces of 4, 4 and 4 and
      // heldSize 10, pieces 0 and 1 are queued, and piece 2 (8 + 4 = 12 > 10) stays bad.
      if (offset + piece.size <= held.heldSize) {
        // good starts false, so a range that CheckRanges leaves unchecked after a stop counts as
        // bad.
        ranges.push_back({file, base + offset, piece.size, piece.hash, false});
        pieces.emplace_back(&held, i);
      }
      offset += piece.size;
    }
  }

  void Run(const CheckProgress& progress, const std::atomic<bool>& stop) {
    CheckRanges(ranges, progress, stop);
    // Copies each range's verdict back to its piece, by the pairing made in Add.
    for (std::size_t i = 0; i < ranges.size(); ++i) pieces[i].first->goodPieces[pieces[i].second] = ranges[i].good;
  }
};

platform::Path GameFile(const platform::Path& folder, std::string_view name) {
  return platform::GamePath(folder, platform::Utf8ToWide(name));
}

// `held` stays where it is until the checks have run: they point at it.
void HoldFile(const platform::Path& folder, HeldContent& held, Checks& checks) {
  const platform::Path path = GameFile(folder, held.content->name);
  const auto size = HeldFileSize(path);
  // Present only for a plain file or a link to something other than a directory, as HeldFileSize
  // decides.
  held.present = size.has_value();
  held.heldSize = size.value_or(0);
  held.goodPieces.assign(held.content->pieces.size(), false);
  // A player file only needs to be present, so its bytes are never checked.
  if (held.present && !held.player) checks.Add(held, path, 0);
}

// Entries with no bytes in common, as a pack the tool wrote has them.
bool Overlapping(const pack::PackIndex& index) {
  std::vector<const pack::PackEntry*> byOffset;
  for (const pack::PackEntry& entry : index.entries()) {
    // Zero-size entries hold no bytes, so they cannot overlap anything.
    if (entry.size > 0) byOffset.push_back(&entry);
  }
  std::sort(byOffset.begin(), byOffset.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    // After sorting by offset, an entry that ends past the start of the next one overlaps it. For
    // example, an entry at 0 of size 10 overlaps one at 8. The sum is taken in 64 bits.
    if (std::uint64_t{byOffset[i - 1]->offset} + byOffset[i - 1]->size > byOffset[i]->offset) return true;
  }
  return false;
}

HeldPack ReadHeldPack(const platform::Path& folder) {
  HeldPack pack;
  auto file = platform::File::Open(GameFile(folder, pack::kPackIndexName), platform::File::Mode::Read);
  const auto contentSize = HeldFileSize(GameFile(folder, pack::kPackContentName));
  // Readable needs three things: the index opens, the content file has a size, and the index
  // parses.
  pack.readable = file && contentSize && pack.index.Read(*file);
  // A failed read leaves an empty index, so no half-read entries are matched.
  if (!pack.readable) pack.index.Clear();
  pack.contentSize = contentSize.value_or(0);
  pack.overlapping = pack.readable && Overlapping(pack.index);
  return pack;
}

// Entries by pack name; of two with one name, the first (as the pack tool's lookup finds it).
std::map<std::string, std::size_t, std::less<>> EntriesByName(const pack::PackIndex& index) {
  std::map<std::string, std::size_t, std::less<>> byName;
  // emplace keeps an existing key, so the first entry of a repeated name wins.
  for (std::size_t i = 0; i < index.entries().size(); ++i) byName.emplace(index.NameOf(index.entries()[i]), i);
  return byName;
}

void HoldEntries(const platform::Path& folder, const store::InstallRecord& record, HeldFolder& held, Checks& checks) {
  const auto byName = EntriesByName(held.pack.index);
  std::set<std::size_t> recorded;
  const platform::Path content = GameFile(folder, pack::kPackContentName);
  for (const store::RecordedContent& entry : record.entries) {
    HeldContent& one = held.entries.emplace_back(HeldOf(entry, true, false));
    one.goodPieces.assign(entry.pieces.size(), false);
    const auto found = byName.find(store::PackNameOfEntry(entry.name));
    // An entry the pack does not name stays absent, with every piece bad.
    if (found == byName.end()) continue;
    recorded.insert(found->second);
    const pack::PackEntry& packed = held.pack.index.entries()[found->second];
    one.present = true;
    one.heldOffset = packed.offset;
    // Bytes the pack's content does not reach are no bytes of the entry.
    one.heldSize = std::uint64_t{packed.offset} + packed.size <= held.pack.contentSize ? packed.size : 0;
    // Pieces are checked only when the held size equals the recorded size; otherwise every piece
    // stays bad.
    if (one.heldSize == entry.size) checks.Add(one, content, packed.offset);
  }
  for (std::size_t i = 0; i < held.pack.index.entries().size(); ++i) {
    // Any entry not matched is extra. This includes a later entry that repeats a name, since
    // EntriesByName maps each name to its first entry only.
    if (!recorded.contains(i)) held.pack.extraEntries.push_back(i);
  }
}

// Files the folder holds that the record does not name, walked without entering a link.
class ExtraFiles {
 public:
  ExtraFiles(const platform::Path& folder, const store::InstallRecord& record) : folder_(folder), record_(record) {
    // Names are compared by their WindowsNameKey, so two spellings with the same key count as one
    // file.
    for (const store::RecordedContent& file : record.files) known_.insert(Key(file.name));
  }

  std::vector<std::string> List() {
    Walk(folder_, "");
    std::sort(extra_.begin(), extra_.end());
    // Moves extra_ out, so each object gives one listing.
    return std::move(extra_);
  }

 private:
  static std::u16string Key(std::string_view name) { return names::WindowsNameKey(platform::Utf8ToWide(name)); }

  bool Skipped(const std::string& name) const {
    // Launcher state files, the store work and staging folders, and player files are never
    // reported as extra.
    return names::IsLauncherStateFile(name) || names::IsInStoreWorkFolder(name) || names::IsInStagingFolder(name) ||
           store::IsPlayerFile(record_.playerFiles, name);
  }

  void Walk(const platform::Path& path, const std::string& prefix) {
    // A folder that cannot be listed is treated as empty.
    for (const platform::DirectoryEntry& entry : platform::ListDirectory(path).value_or(std::vector<platform::DirectoryEntry>{})) {
      const std::string name = prefix + entry.name;
      const platform::Path child = path / platform::PathFromUtf8(entry.name);
      const platform::EntryKind kind = platform::KindOf(child);
      // Only a real directory is entered. A link goes to the else branch and may be listed like a
      // file.
      if (kind == platform::EntryKind::kDirectory) {
        if (!names::IsInStoreWorkFolder(name) && !names::IsInStagingFolder(name + "/")) Walk(child, name + "/");
      } else if (!known_.contains(Key(name)) && !Skipped(name)) {
        extra_.push_back(name);
      }
    }
  }

  // These are references, so the object must not outlive the folder path or the record.
  // InspectFolder uses it within one expression.
  const platform::Path& folder_;
  const store::InstallRecord& record_;
  std::set<std::u16string> known_;
  std::vector<std::string> extra_;
};

}  // namespace

bool HeldContent::Intact() const {
  if (!present) return false;
  if (player) return true;
  // A non-player file must have exactly the recorded size and every piece good.
  return heldSize == content->size && std::all_of(goodPieces.begin(), goodPieces.end(), [](bool good) { return good; });
}

std::uint64_t HeldContent::DamagedBytes() const {
  std::uint64_t bytes = 0;
  // Sums the sizes of pieces that are not good. For pieces of 4, 4 and 4 with the last one bad,
  // this gives 4.
  for (std::size_t i = 0; i < goodPieces.size(); ++i) bytes += goodPieces[i] ? 0 : content->pieces[i].size;
  return bytes;
}

std::optional<std::uint64_t> HeldFileSize(const platform::Path& path) {
  const platform::EntryKind kind = platform::KindOf(path);
  // Accepts a plain file, or a link whose target is not a directory.
  if (kind != platform::EntryKind::kFile && (kind != platform::EntryKind::kLink || platform::IsDirectory(path))) {
    return std::nullopt;
  }
  return platform::FileLength(path);
}

std::string EntryNameOf(const pack::PackIndex& index, const pack::PackEntry& entry) {
  std::string name = platform::AnsiToUtf8(index.NameOf(entry));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::uint64_t BytesToInspect(const store::InstallRecord& record) {
  std::uint64_t total = 0;
  for (const auto* list : {&record.files, &record.entries}) {
    // Sums the recorded size of every file and every entry.
    for (const store::RecordedContent& content : *list) total += content.size;
  }
  return total;
}

HeldFolder InspectFolder(const platform::Path& folder, const store::InstallRecord& record,
                         const CheckProgress& progress, const std::atomic<bool>& stop) {
  HeldFolder held;
  Checks checks;
  held.files.reserve(record.files.size());
  for (const store::RecordedContent& file : record.files) {
    HoldFile(folder, held.files.emplace_back(HeldOf(file, false, store::IsPlayerFile(record.playerFiles, file.name))),
             checks);
  }
  held.pack = ReadHeldPack(folder);
  held.entries.reserve(record.entries.size());
  HoldEntries(folder, record, held, checks);
  checks.Run(progress, stop);
  held.extraFiles = ExtraFiles(folder, record).List();
  return held;
}

}  // namespace engine
