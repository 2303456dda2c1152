#include "engine/patch_info.h"

#include <cstring>

#include "platform/text.h"

namespace engine {
namespace {

// A name longer than any path the game uses is a damaged file, not an allocation to attempt.
constexpr std::uint32_t kMaxNameBytes = 65536;

template <typename T>
bool ReadValue(platform::File& file, T& value) {
  unsigned char bytes[sizeof(T)];
  if (!file.ReadExact(bytes, sizeof bytes)) return false;
  value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[i]);
  return true;
}

template <typename T>
void AppendValue(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Splits an ANSI name at both separators, stepping over double-byte characters whose second
// byte may equal '\'.
std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (platform::IsAnsiLeadByte(static_cast<std::uint8_t>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (IsSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(name.substr(start));
  return parts;
}

}  // namespace

bool PatchItem::Load(platform::File& file) {
  name.clear();
  std::uint32_t nameLength = 0;
  if (!ReadValue(file, kind) || !ReadValue(file, size) || !ReadValue(file, nameLength)) return false;
  if (nameLength > kMaxNameBytes) return false;
  // Up to the first zero, or all of it when the zero is missing; a length of 0 is an empty
  // name, which only a record that is used refuses.
  std::string bytes(nameLength, '\0');
  if (!file.ReadExact(bytes.data(), bytes.size())) return false;
  name.assign(bytes.c_str());
  return true;
}

std::u16string PatchItem::WideName() const { return platform::AnsiToWide(name); }

bool CPatchInfo::Load(platform::File& file) {
  items.clear();
  std::uint32_t count = 0;
  if (!ReadValue(file, version) || !ReadValue(file, count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<PatchItem>();
    if (!item->Load(file)) return false;
    items.push_back(std::move(item));
  }
  return true;
}

bool IsSafeItemName(std::string_view name) {
  while (!name.empty() && IsSeparator(name.front())) name.remove_prefix(1);
  if (name.empty()) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  const auto parts = Components(name);
  if (parts.back().empty()) return false;  // names a folder, not a file
  for (std::string_view part : parts) {
    if (part == "..") return false;
  }
  return true;
}

PatchInfoFile::LoadResult PatchInfoFile::Load(const platform::Path& path) {
  auto file = platform::File::Open(path, platform::File::Mode::Read);
  std::uint32_t count = 0;
  if (!file || !ReadValue(*file, count)) return LoadResult::kUnreadable;
  std::vector<std::unique_ptr<CPatchInfo>> loaded;
  LoadResult result = LoadResult::kComplete;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto record = std::make_unique<CPatchInfo>();
    if (!record->Load(*file)) {
      result = LoadResult::kTruncated;
      break;
    }
    loaded.push_back(std::move(record));
  }
  for (auto& record : loaded) records.push_back(std::move(record));
  return result;
}

std::string PatchInfoFile::Serialize() const {
  std::string out;
  AppendValue(out, static_cast<std::uint32_t>(records.size()));
  for (const auto& record : records) {
    AppendValue(out, record->version);
    AppendValue(out, static_cast<std::uint32_t>(record->items.size()));
    for (const auto& item : record->items) {
      AppendValue(out, item->kind);
      AppendValue(out, item->size);
      AppendValue(out, static_cast<std::uint32_t>(item->name.size() + 1));
      out.append(item->name);
      out.push_back('\0');
    }
  }
  return out;
}

}  // namespace engine
