/*
 * Supplies delta application with the installed bytes of each part. A game file is read through
 * its path. A pack entry is read from a mapping of the content file, which is opened once, on
 * first need. HashOf caches one result per item and part, including "none". Apply picks the base:
 * empty bytes, the game file, or the entry's mapped bytes. PackEntryPart and PackNameOfPart
 * convert between pack names and parts under the staging prefix.
 */
#include "engine/installed_content.h"

#include <algorithm>

#include "names/item_name.h"
#include "pack/data_pack_tool.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {
namespace {

const std::string kStagingPrefix = std::string(names::kStagingFolder) + "/";

}  // namespace

std::string PackEntryPart(std::string_view ansiName) {
  std::string part = std::string(kStagingPrefix) + platform::AnsiToUtf8(ansiName);
  // Pack names use backslashes; parts use "/".
  std::replace(part.begin(), part.end(), '\\', '/');
  return part;
}

std::optional<std::string> PackNameOfPart(std::string_view part) {
  // Rejects a part outside the staging prefix, and the bare prefix, which would name no entry.
  if (!part.starts_with(kStagingPrefix) || part.size() == kStagingPrefix.size()) return std::nullopt;
  std::string name = platform::Utf8ToAnsi(part.substr(kStagingPrefix.size()));
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

platform::Path InstalledContent::GameFile(std::string_view part) const {
  return platform::GamePath(folder_, platform::Utf8ToWide(part));
}

bool InstalledContent::OpenPack() {
  if (packRead_) return content_.has_value();
  // Set before the attempt, so a failed open is not retried; later calls return whether the
  // mapping exists.
  packRead_ = true;
  auto indexFile = platform::File::Open(GameFile(pack::kPackIndexName), platform::File::Mode::Read);
  pack::PackIndex index;
  if (!indexFile || !index.Read(*indexFile)) return false;
  content_ = platform::FileMapping::Open(GameFile(pack::kPackContentName));
  if (!content_) return false;
  for (const pack::PackEntry& entry : index.entries()) {
    // Entries reaching past the mapped content are dropped, which keeps the subspan in EntryBytes
    // in range. Of two entries with one name, emplace keeps the first.
    if (std::uint64_t{entry.offset} + entry.size <= content_->size()) entries_.emplace(index.NameOf(entry), entry);
  }
  return true;
}

std::optional<std::span<const std::uint8_t>> InstalledContent::EntryBytes(std::string_view part) {
  const std::optional<std::string> name = PackNameOfPart(part);
  if (!name || !OpenPack()) return std::nullopt;
  const auto found = entries_.find(*name);
  if (found == entries_.end()) return std::nullopt;
  return content_->bytes().subspan(found->second.offset, found->second.size);
}

std::optional<signing::Digest> InstalledContent::HashOf(std::string_view item, std::string_view part) {
  std::pair<std::string, std::string> key(item, part);
  const auto known = hashes_.find(key);
  if (known != hashes_.end()) return known->second;
  // Misses are cached too, so a part the folder lacks is looked up only once.
  return hashes_.emplace(std::move(key), ReadHashOf(item, part)).first->second;
}

std::optional<signing::Digest> InstalledContent::ReadHashOf(std::string_view item, std::string_view part) {
  // Archive items take their bytes from the pack entry and hash them in memory.
  if (names::KindOfItem(item) == names::ItemKind::kArchive) {
    const auto bytes = EntryBytes(part);
    if (!bytes) return std::nullopt;
    signing::Hasher hasher;
    hasher.Add(bytes->data(), bytes->size());
    return hasher.Finish().hash;
  }
  // A non-archive item's part must be that item's own game file, and it must be a plain file, not
  // a link.
  if (names::GameFileOfItem(item) != part) return std::nullopt;
  const platform::Path file = GameFile(part);
  if (platform::KindOf(file) != platform::EntryKind::kFile) return std::nullopt;
  const auto digest = signing::DigestFile(file);
  if (!digest) return std::nullopt;
  return digest->hash;
}

delta::Outcome InstalledContent::Apply(std::string_view item, const delta::IndexDelta& entry,
                                       const platform::Path& deltaFile, const platform::Path& out,
                                       const delta::Progress& progress) {
  if (entry.base == delta::NoBaseHash()) {  // the part whole: made from no bytes, whatever the folder holds
    return delta::ApplyDelta(delta::BaseBytes{{}, entry.part}, deltaFile, out, entry.result, progress);
  }
  // A non-archive base is given to ApplyDelta by path.
  if (names::KindOfItem(item) != names::ItemKind::kArchive) return delta::ApplyDelta(GameFile(entry.part), deltaFile, out, entry.result, progress);
  const auto bytes = EntryBytes(entry.part);
  // A missing entry is reported as unreadable input, with the part named in the message.
  if (!bytes) {
    delta::Outcome missing;
    missing.failure = delta::Failure::kUnreadableInput;
    missing.message = entry.part + ": not in the data pack";
    return missing;
  }
  return delta::ApplyDelta(delta::BaseBytes{*bytes, entry.part}, deltaFile, out, entry.result, progress);
}

}  // namespace engine
