#include "publisher/release_deltas.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/installed_content.h"
#include "pack/data_pack_tool.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"
#include "publisher/release_checks.h"

namespace publisher {
namespace {

// Files that live only while the deltas are made: extracted pack entries, and a dry run's deltas.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    const std::string name = "patchctl-deltas-" + std::to_string(random()) + std::to_string(random());
    folder_ = std::filesystem::temp_directory_path() / platform::PathFromUtf8(name);
    if (!platform::MakeDirectory(folder_)) throw PublishError(platform::PathToUtf8(folder_) + ": cannot be created");
  }
  ~Scratch() { platform::RemoveTreeNoFollow(folder_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  platform::Path File(const std::string& name) const { return folder_ / platform::PathFromUtf8(name); }

 private:
  platform::Path folder_;
};

std::string ShortHex(const signing::Digest& digest) { return signing::DigestToHex(digest).substr(0, 16); }

// Writes size bytes from offset of a file into a file of its own.
void Extract(const platform::Path& from, std::uint64_t offset, std::uint64_t size, const platform::Path& to) {
  auto in = platform::File::Open(from, platform::File::Mode::Read);
  auto out = platform::File::Open(to, platform::File::Mode::Create);
  if (!in || !out || !in->Seek(offset) || in->CopyTo(*out, size) != size) {
    throw PublishError(platform::PathToUtf8(from) + ": cannot be read");
  }
}

class DeltaMaker {
 public:
  DeltaMaker(const DeltaRequest& request, StagedRelease* staging, const WriteProgress& progress)
      : request_(request), staging_(staging), progress_(progress) {
    for (const EarlierGame& game : request.earlier) installed_.emplace_back(game.root);
  }

  // Deltas of one part from every earlier game holding it; `content` holds the new content.
  // Returns whether a delta was kept for every earlier game.
  bool Part(const DeltaTarget& target, const platform::Path& content) {
    std::map<signing::Digest, bool> kept;  // base -> its delta was kept; each base once
    bool everyGame = true;
    for (std::size_t i = 0; i < request_.earlier.size(); ++i) {
      const std::optional<platform::Path> base = BaseOf(i, target);
      const auto digest = base ? signing::DigestFile(*base) : std::nullopt;
      if (!digest) {
        everyGame = false;
        continue;
      }
      const auto [at, fresh] = kept.emplace(digest->hash, false);
      if (fresh) at->second = Make(target, *base, content, digest->hash, false);
      everyGame = everyGame && at->second;
    }
    if (progress_) progress_(platform::FileLength(content).value_or(0));
    return everyGame;
  }

  // The part whole, as a delta from no base, for the players who hold no base it has a delta for.
  void Whole(const DeltaTarget& target, const platform::Path& content) {
    if (index_.Find(target.item, target.part, delta::NoBaseHash())) return;  // an empty base made it already
    const platform::Path nothing = scratch_.File("nothing");
    if (!platform::File::Open(nothing, platform::File::Mode::Create)) {
      throw PublishError(platform::PathToUtf8(nothing) + ": cannot be created");
    }
    Make(target, nothing, content, delta::NoBaseHash(), true);
  }

  bool HasDeltas(const std::string& item) const {
    return std::any_of(index_.deltas.begin(), index_.deltas.end(), [&](const delta::IndexDelta& d) { return d.item == item; });
  }

  platform::Path ScratchFile(const std::string& name) const { return scratch_.File(name); }
  delta::DeltaIndex& index() { return index_; }

 private:
  // The part as earlier game i holds it, as a file; nullopt when it holds none.
  std::optional<platform::Path> BaseOf(std::size_t i, const DeltaTarget& target) {
    if (!delta::IsArchiveItem(target.item)) {
      const platform::Path file = installed_[i].GameFile(target.part);
      if (platform::KindOf(file) != platform::EntryKind::kFile) return std::nullopt;
      return file;
    }
    const auto name = engine::PackNameOfPart(target.part);
    const auto entry = name ? EntryOf(i, *name) : std::nullopt;
    if (!entry) return std::nullopt;
    const platform::Path file = scratch_.File("base");
    Extract(request_.earlier[i].root / pack::kPackContentName, entry->offset, entry->size, file);
    return file;
  }

  std::optional<pack::PackEntry> EntryOf(std::size_t i, const std::string& name) {
    auto& entries = packEntries_[i];
    if (entries.empty()) {
      auto file = platform::File::Open(request_.earlier[i].root / pack::kPackIndexName, platform::File::Mode::Read);
      pack::PackIndex index;
      if (file && index.Read(*file)) {
        for (const pack::PackEntry& entry : index.entries()) entries.emplace(index.NameOf(entry), entry);
      }
    }
    const auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }

  // Makes one delta; keeps it when it saves enough, or always when `keepAny`. Returns whether kept.
  bool Make(const DeltaTarget& target, const platform::Path& base, const platform::Path& content,
            const signing::Digest& baseHash, bool keepAny) {
    const std::string name = "delta/" + request_.versionDots + "/" + target.part + "." + ShortHex(baseHash);
    if (!delta::IsValidIndexName(name)) return false;
    const platform::Path out = staging_ ? staging_->PathOf(name) : scratch_.File("delta");
    const delta::Outcome made = delta::MakeDelta(base, content, out);
    if (!made) throw PublishError(made.message);
    if (!keepAny && made.deltaSize * 100 >= target.wholeBytes * kDeltaKeepPercent) {
      if (staging_) staging_->Forget(name);
      platform::EraseFile(out);
      return false;
    }
    if (!staging_) platform::EraseFile(out);
    index_.deltas.push_back({target.item, target.part, baseHash, made.header.result, made.deltaSize, name});
    return true;
  }

  const DeltaRequest& request_;
  StagedRelease* staging_;
  const WriteProgress& progress_;
  Scratch scratch_;
  std::vector<engine::InstalledContent> installed_;
  std::map<std::size_t, std::map<std::string, pack::PackEntry>> packEntries_;
  delta::DeltaIndex index_;
};

// What the whole archive spends on one entry: its deflated size.
std::uint64_t DeflatedSize(const platform::Path& file) {
  auto sink = CountingSink();
  DeflateFile(file, *sink, {});
  return sink->size();
}

DeltaTarget EntryTarget(const DeltaRequest& request, const ChangedEntry& entry, const platform::Path& content) {
  Extract(request.newGame / pack::kPackContentName, entry.offset, entry.size, content);
  return {request.archiveItem, engine::PackEntryPart(entry.name), DeflatedSize(content)};
}

// The archive's entries as deltas. An entry that some earlier game holds no base for (a new
// entry, or one whose delta did not save enough) is also written whole, as a delta from no base,
// so that its players fetch the other entries as deltas instead of the whole archive. Without
// any delta in the archive those whole entries would save nothing, and are not written.
void EntryDeltas(const DeltaRequest& request, DeltaMaker& maker) {
  if (request.archiveItem.empty()) return;
  const platform::Path content = maker.ScratchFile("entry");
  std::vector<const ChangedEntry*> lacking;
  for (const ChangedEntry& entry : request.entries) {
    if (!maker.Part(EntryTarget(request, entry, content), content)) lacking.push_back(&entry);
  }
  if (maker.HasDeltas(request.archiveItem)) {
    for (const ChangedEntry* entry : lacking) maker.Whole(EntryTarget(request, *entry, content), content);
  }
  maker.index().items.push_back({request.archiveItem, static_cast<std::uint32_t>(request.entries.size())});
}

}  // namespace

delta::DeltaIndex MakeReleaseDeltas(const DeltaRequest& request, StagedRelease* staging, const WriteProgress& progress) {
  DeltaMaker maker(request, staging, progress);
  for (const DeltaTarget& file : request.files) {
    maker.Part(file, request.newGame / platform::PathFromUtf8(file.part));
    maker.index().items.push_back({file.item, 1});
  }
  EntryDeltas(request, maker);
  delta::DeltaIndex& made = maker.index();
  // An item without any delta needs no line.
  std::erase_if(made.items, [&](const delta::IndexItem& item) {
    return std::none_of(made.deltas.begin(), made.deltas.end(), [&](const delta::IndexDelta& d) { return d.item == item.name; });
  });
  return std::move(made);
}

delta::DeltaIndex MergeIntoTreeIndex(const platform::Path& server, const delta::DeltaIndex& made,
                                     const std::vector<std::string>& releaseItems) {
  delta::DeltaIndex index;
  const platform::Path file = ServedPath(server, delta::kIndexName);
  if (platform::FileExists(file)) {
    const auto text = platform::ReadWholeFile(file);
    const delta::IndexParse parsed = text ? delta::ParseDeltaIndex(*text) : delta::IndexParse{};
    if (!text || !parsed.ok()) {
      throw PublishError(platform::PathToUtf8(file) + ": " + (text ? parsed.error : "cannot be read"));
    }
    index = parsed.index;
  }
  // An item of this release replaces the file an earlier one of that name made: its deltas, which
  // make that earlier file, go.
  const std::set<std::string> replaced(releaseItems.begin(), releaseItems.end());
  std::erase_if(index.items, [&](const delta::IndexItem& old) { return replaced.contains(old.name); });
  std::erase_if(index.deltas, [&](const delta::IndexDelta& old) { return replaced.contains(old.item); });
  index.items.insert(index.items.end(), made.items.begin(), made.items.end());
  index.deltas.insert(index.deltas.end(), made.deltas.begin(), made.deltas.end());
  return index;
}

}  // namespace publisher
