/*
 * Builds patchinfo.pfo records by hand from file names below a server tree, each item's size read
 * from the file itself. AddPatchRecord first builds a complete record through MakeRecord and
 * MakeItem, and only then merges it into info through AddRecord. Any PublishError thrown while
 * building the record is turned into a failed Outcome by Guarded. SavePatchInfo serializes info
 * and writes it whole to the given file.
 */
#include "publisher/patch_info_build.h"

#include <memory>

#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

std::unique_ptr<engine::PatchItem> MakeItem(const std::string& name, const platform::Path& root) {
  const std::string ansi = platform::Utf8ToAnsi(name);
  // The check runs on the ANSI form because that is the name the item stores.
  if (name.empty() || !engine::IsSafeItemName(ansi)) {
    throw PublishError("unsafe or empty file name in a record: \"" + name + "\"");
  }
  // Below the root whatever separators the name starts with, and found as a Windows server finds it.
  const platform::Path file = platform::GamePath(root, platform::Utf8ToWide(name));
  const auto length = platform::FileLength(file);
  if (!length || platform::IsDirectory(file)) throw PublishError(platform::PathToUtf8(file) + ": no such file");
  // The item's size is 32 bits, so 0xFFFFFFFF (one byte under 4 GiB) is the largest size accepted.
  if (*length > 0xFFFFFFFFu) throw PublishError(platform::PathToUtf8(file) + ": larger than 4 GiB");
  auto item = std::make_unique<engine::PatchItem>();
  item->size = static_cast<std::uint32_t>(*length);
  item->name = ansi;
  return item;
}

std::unique_ptr<engine::CPatchInfo> MakeRecord(std::uint32_t from, const std::vector<std::string>& names,
                                               const platform::Path& root) {
  auto record = std::make_unique<engine::CPatchInfo>();
  record->version = from;
  // A throw on any name discards the partly built record, and info has not been touched yet.
  for (const std::string& name : names) record->items.push_back(MakeItem(name, root));
  return record;
}

// Records with the same version are merged, in the order first given.
void AddRecord(engine::PatchInfoFile& info, std::unique_ptr<engine::CPatchInfo> record) {
  for (auto& existing : info.records) {
    if (existing->version != record->version) continue;
    for (auto& item : record->items) existing->items.push_back(std::move(item));
    return;
  }
  info.records.push_back(std::move(record));
}

}  // namespace

Outcome<> AddPatchRecord(engine::PatchInfoFile& info, std::uint32_t from, const std::vector<std::string>& names,
                         const platform::Path& root) {
  // MakeRecord finishes before AddRecord runs, so a failing name leaves info exactly as it was.
  return Guarded([&] { AddRecord(info, MakeRecord(from, names, root)); });
}

Outcome<> SavePatchInfo(const engine::PatchInfoFile& info, const platform::Path& file) {
  return Guarded([&] {
    if (!platform::WriteWholeFile(file, info.Serialize())) throw PublishError(platform::PathToUtf8(file) + ": cannot be written");
  });
}

}  // namespace publisher
