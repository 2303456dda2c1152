#include "publisher/patch_records.h"

#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The game file an item writes: NAME for NAME.z and for a plain NAME; archives write none.
std::string GameTarget(const std::string& ansiName) {
  const std::string lower = Lower(ansiName);
  if (lower.ends_with(".zip")) return {};
  if (lower.size() >= 3 && lower.ends_with(".z")) return ansiName.substr(0, ansiName.size() - 2);
  return ansiName;
}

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
    const std::string target = GameTarget(item->name);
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
    const std::string target = GameTarget(record_.items[i]->name);
    if (!target.empty()) byTarget_.emplace(target, i);
  }

  engine::CPatchInfo& record_;
  std::unordered_map<std::string, std::size_t> byTarget_;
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
