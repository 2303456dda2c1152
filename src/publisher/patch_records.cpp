#include "publisher/patch_records.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "names/item_name.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

// The game file an item writes, as the apply stage reads its name; empty for an archive.
std::u16string GameTarget(const engine::PatchItem& item) { return names::GameFileOfItem(std::u16string_view(item.WideName())); }

// A record's items by the game file each writes, so that a release of many files finds the item
// a new one replaces without going through the whole record for each.
class RecordItems {
 public:
  explicit RecordItems(engine::CPatchInfo& record) : record_(record) {
    for (std::size_t i = 0; i < record.items.size(); ++i) Index(i);
  }

  // Appends the item to the record, or puts it in the place of an item that writes the same file.
  void Add(const PatchFile& file) {
    auto item = std::make_unique<engine::PatchItem>();
    item->name = platform::Utf8ToAnsi(file.name);
    item->size = static_cast<std::uint32_t>(file.size);
    const std::u16string target = GameTarget(*item);
    const auto existing = target.empty() ? byTarget_.end() : byTarget_.find(target);
    if (existing != byTarget_.end()) {
      record_.items[existing->second] = std::move(item);
      return;
    }
    record_.items.push_back(std::move(item));
    Index(record_.items.size() - 1);
  }

 private:
  // The first item that writes a file is the one a later item replaces.
  void Index(std::size_t i) {
    const std::u16string target = GameTarget(*record_.items[i]);
    if (!target.empty()) byTarget_.emplace(target, i);
  }

  engine::CPatchInfo& record_;
  std::unordered_map<std::u16string, std::size_t> byTarget_;
};

std::unique_ptr<engine::CPatchInfo> EmptyRecord(std::uint32_t version) {
  auto record = std::make_unique<engine::CPatchInfo>();
  record->version = version;
  return record;
}

}  // namespace

void CheckSizes(const std::vector<PatchFile>& files) {
  for (const PatchFile& file : files) {
    if (file.size > 0xFFFFFFFFu) throw PublishError(file.name + ": larger than 4 GiB, which patchinfo.pfo cannot list");
  }
}

void ExtendRecords(engine::PatchInfoFile& info, std::uint32_t oldVersion, std::uint32_t newVersion,
                   const std::vector<PatchFile>& files) {
  if (info.records.empty()) info.records.push_back(EmptyRecord(oldVersion));
  for (auto& record : info.records) {
    RecordItems items(*record);
    for (const PatchFile& file : files) items.Add(file);
  }
  info.records.push_back(EmptyRecord(newVersion));
}

}  // namespace publisher
