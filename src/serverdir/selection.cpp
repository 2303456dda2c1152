// The remembered selection in the local settings file, and the display form of a server name.
#include <string>

#include "platform/profile.h"
#include "platform/text.h"
#include "serverdir/region_manager.h"

namespace serverdir {

namespace {

// Each part of a display name is held to the 255 characters the settings value allows.
constexpr std::size_t kMaxNamePart = 255;

std::u16string_view Cut(std::u16string_view text) { return text.substr(0, kMaxNamePart); }

bool WriteSelectionKeys(const platform::Path& settings, std::u16string_view regionName,
                        std::u16string_view serverName, const ServerState& server) {
  const std::u16string advertisement = platform::FormatText(u"%d", {std::int64_t{server.advertisement}});
  const std::u16string displayName = FormatServerName(serverName);
  // One rewrite: the game never reads a server's name beside another server's version.
  const platform::ProfileValue values[] = {{u"CurrentRegion", u"RegionName", regionName},
                                           {u"CurrentRegion", u"ServerOrigionName", serverName},
                                           {u"CurrentRegion", u"ServerName", displayName},
                                           {u"CurrentRegion", u"ServerVersion", server.serverVersion},
                                           {u"CurrentRegion", u"OpenTime", server.openTime},
                                           {u"Advertizement", u"Open", advertisement}};
  return platform::WriteProfileStrings(values, settings);
}

}  // namespace

std::u16string FormatServerName(std::u16string_view name) {
  std::size_t colon = name.find(u':');
  if (colon == std::u16string_view::npos) return std::u16string(Cut(name));
  std::u16string display = u"[";
  display += Cut(name.substr(colon + 1));
  display += u"] ";
  display += Cut(name.substr(0, colon));
  return display;
}

bool RegionManager::SaveSelection(const platform::Path& directory, std::u16string_view regionName,
                                  std::u16string_view serverName) const {
  const ServerState* server = FindForWriting(regionName, serverName);
  if (!server) return false;
  return WriteSelectionKeys(directory / "PatchInfo.ini", regionName, serverName, *server);
}

}  // namespace serverdir
