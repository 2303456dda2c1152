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

std::u16string RegionSectionName(int number) {
  std::string digits = std::to_string(number);
  return u"Region" + std::u16string(digits.begin(), digits.end());
}

std::u16string ReadText(const platform::ProfileFile& file, std::u16string_view section, std::u16string_view key) {
  return file.GetString(section, key, u"");
}

// Reads the keys of one server: its name followed directly by a suffix.
class ServerKeys {
 public:
  ServerKeys(const platform::ProfileFile& file, std::u16string_view section, std::u16string_view name)
      : file_(file), section_(section), key_(name), nameLength_(name.size()) {}

  std::u16string Text(std::u16string_view suffix) { return file_.GetString(section_, Key(suffix), u""); }
  int Int(std::u16string_view suffix) { return file_.GetInt(section_, Key(suffix), 0); }
  // The per-server value, or the section-wide default when the per-server value is empty.
  std::u16string TextOr(std::u16string_view suffix, std::u16string_view defaultKey) {
    std::u16string value = Text(suffix);
    return value.empty() ? ReadText(file_, section_, defaultKey) : value;
  }

 private:
  const std::u16string& Key(std::u16string_view suffix) {
    key_.resize(nameLength_);
    key_ += suffix;
    return key_;
  }

  const platform::ProfileFile& file_;
  std::u16string_view section_;
  std::u16string key_;  // reused: tens of thousands of keys are read per list
  std::size_t nameLength_;
};

// Each UTF-16 unit reduced to its low byte, then decoded in the ANSI code page.
std::u16string LowBytesAsAnsi(std::u16string_view text) {
  std::string bytes(text.size(), '\0');
  std::transform(text.begin(), text.end(), bytes.begin(), [](char16_t c) { return static_cast<char>(c & 0xFF); });
  return platform::AnsiToWide(bytes);
}

// A server's further patch hosts: comma-separated, empty items left out, the first few kept.
std::vector<std::u16string> PatchMirrors(std::u16string_view value) {
  std::vector<std::u16string> hosts = SplitByComma(value);
  std::erase_if(hosts, [](const std::u16string& host) { return host.empty(); });
  if (hosts.size() > RegionListLimits::kMaxPatchMirrors) hosts.resize(RegionListLimits::kMaxPatchMirrors);
  return hosts;
}

// Keeps the first extra addresses within the limit; extrasCut counts the others.
ServerState LoadServer(const platform::ProfileFile& file, std::u16string_view section, const std::u16string& name,
                       std::size_t& extrasCut) {
  ServerKeys keys(file, section, name);
  ServerState server;
  server.name = name;
  server.patchServer = keys.Text(u"Patch");
  server.ParseAddressValue(keys.Text(u"Address"));
  if (server.extraAddresses.size() > RegionListLimits::kMaxExtraAddresses) {
    extrasCut = server.extraAddresses.size() - RegionListLimits::kMaxExtraAddresses;
    server.extraAddresses.resize(RegionListLimits::kMaxExtraAddresses);
  }
  server.advertisement = keys.Int(u"Advertizement");
  server.testServer = keys.Int(u"TestServer");
  server.maintenance = keys.Text(u"Maintenance");
  server.standbyPatchServer = keys.TextOr(u"StandbyPatchServer", u"DefaultStandbyPatchServer");
  server.serverVersion = keys.TextOr(u"ServerVersion", u"DefaultServerVersion");
  server.openTime = keys.TextOr(u"OpenTime", u"DefaultOpenTime");
  // A key of its own, which launchers that know no mirrors never read.
  server.patchMirrors = PatchMirrors(keys.TextOr(u"PatchMirrors", u"DefaultPatchMirrors"));
  return server;
}

// The characters a server holds in its texts, what a load of the list is charged for it.
std::size_t TextChars(const ServerState& server) {
  std::size_t chars = server.name.size() + server.patchServer.size() + server.address.size() +
                      server.maintenance.size() + server.standbyPatchServer.size() + server.serverVersion.size() +
                      server.openTime.size();
  for (const std::u16string& extra : server.extraAddresses) chars += extra.size() + 1;
  for (const std::u16string& mirror : server.patchMirrors) chars += mirror.size() + 1;
  return chars;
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
  bool fileCut = false;
  platform::ProfileFile file = platform::ProfileFile::Load(
      path, {RegionListLimits::kMaxFileBytes, RegionListLimits::kMaxFileLines}, &fileCut);
  if (fileCut) cuts_.fileBytes = platform::FileLength(path).value_or(0);
  LoadRegions(file);
  LoadRecommendServers(file);
}

void RegionManager::LoadRegions(const platform::ProfileFile& file) {
  const int listed = file.GetInt(u"RegionInfo", u"RegionNumber", 0);
  const int count = std::min(listed, RegionListLimits::kMaxRegions);
  cuts_.regionsNotLoaded = std::int64_t{listed} - count;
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
  const std::vector<std::u16string> names = SplitByComma(ReadText(file, section, u"list"));
  const bool isRegion = &region != &recommended_;
  std::size_t keep = std::min(names.size(), RegionListLimits::kMaxServersPerList);
  if (isRegion) keep = std::min(keep, RegionListLimits::kMaxServersInRegions - serversInRegions_);
  for (std::size_t i = 0; i < keep; ++i) {
    std::size_t extrasCut = 0;
    ServerState server = LoadServer(file, section, names[i], extrasCut);
    const std::size_t chars = TextChars(server);
    if (chars > RegionListLimits::kMaxServerTextChars - serverTextChars_) {
      keep = i;
      break;
    }
    serverTextChars_ += chars;
    cuts_.extraAddressesNotLoaded += extrasCut;
    region.servers.push_back(std::move(server));
  }
  cuts_.serversNotLoaded += names.size() - keep;
  if (isRegion) serversInRegions_ += keep;
}

}  // namespace serverdir
