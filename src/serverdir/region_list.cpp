// Loading the region list file into the manager. The file is parsed once; every value is
// then looked up with the profile reader's rules, so the result is the same as reading each
// key from the file on its own.
#include <algorithm>
#include <string>

#include "platform/profile.h"
#include "platform/text.h"
#include "serverdir/region_manager.h"

namespace serverdir {

namespace {

// A hostile or broken RegionNumber must not make the loader build billions of empty regions.
constexpr int kMaxRegionCount = 10000;

std::u16string RegionSectionName(int number) {
  std::string digits = std::to_string(number);
  return u"Region" + std::u16string(digits.begin(), digits.end());
}

std::u16string ReadText(const platform::ProfileFile& file, std::u16string_view section, std::u16string_view key) {
  return file.GetString(section, key, u"");
}

// The per-server value, or the section-wide default when the per-server value is empty.
std::u16string ReadTextWithFallback(const platform::ProfileFile& file, std::u16string_view section,
                                    const std::u16string& key, std::u16string_view defaultKey) {
  std::u16string value = ReadText(file, section, key);
  return value.empty() ? ReadText(file, section, defaultKey) : value;
}

// Each UTF-16 unit reduced to its low byte, then decoded in the ANSI code page.
std::u16string LowBytesAsAnsi(std::u16string_view text) {
  std::string bytes(text.size(), '\0');
  std::transform(text.begin(), text.end(), bytes.begin(), [](char16_t c) { return static_cast<char>(c & 0xFF); });
  return platform::AnsiToWide(bytes);
}

ServerState LoadServer(const platform::ProfileFile& file, std::u16string_view section, const std::u16string& name) {
  ServerState server;
  server.name = name;
  server.patchServer = ReadText(file, section, name + u"Patch");
  server.ParseAddressValue(ReadText(file, section, name + u"Address"));
  server.advertisement = file.GetInt(section, name + u"Advertizement", 0);
  server.testServer = file.GetInt(section, name + u"TestServer", 0);
  server.maintenance = ReadText(file, section, name + u"Maintenance");
  server.standbyPatchServer =
      ReadTextWithFallback(file, section, name + u"StandbyPatchServer", u"DefaultStandbyPatchServer");
  server.serverVersion = ReadTextWithFallback(file, section, name + u"ServerVersion", u"DefaultServerVersion");
  server.openTime = ReadTextWithFallback(file, section, name + u"OpenTime", u"DefaultOpenTime");
  return server;
}

}  // namespace

std::vector<std::u16string> SplitByComma(std::u16string_view text) {
  std::vector<std::u16string> items;
  std::u16string current;
  for (char16_t c : text) {
    if (c == u',') {
      items.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  return items;
}

void ServerState::ParseAddressValue(std::u16string_view text) {
  std::size_t blank = text.find(u' ');
  address = LowBytesAsAnsi(text.substr(0, blank));
  if (blank == std::u16string_view::npos) return;
  for (const std::u16string& extra : SplitByComma(text.substr(blank + 1))) {
    extraAddresses.push_back(LowBytesAsAnsi(extra));
  }
}

void RegionManager::LoadRegionList(const platform::Path& path) {
  listFile_ = path;
  platform::ProfileFile file = platform::ProfileFile::Load(path);
  LoadRegions(file);
  LoadRecommendServers(file);
}

void RegionManager::LoadRegions(const platform::ProfileFile& file) {
  int count = std::min(file.GetInt(u"RegionInfo", u"RegionNumber", 0), kMaxRegionCount);
  for (int number = 1; number <= count; ++number) {
    std::u16string section = RegionSectionName(number);
    RegionState region;
    region.name = ReadText(file, section, u"Name");
    region.url = ReadText(file, section, u"url");
    LoadServerSection(file, region, section);
    regions_.push_back(std::move(region));
  }
}

void RegionManager::LoadRecommendServers(const platform::ProfileFile& file) {
  LoadServerSection(file, recommended_, u"RecommendServer");
}

void RegionManager::LoadServerSection(const platform::ProfileFile& file, RegionState& region,
                                      std::u16string_view section) {
  for (const std::u16string& name : SplitByComma(ReadText(file, section, u"list"))) {
    region.servers.push_back(LoadServer(file, section, name));
  }
}

}  // namespace serverdir
