// Helpers for the server directory tests: region list files from text and a compact dump of
// what a manager holds, so one expected line can state a whole region.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"
#include "serverdir/region_manager.h"

namespace serverdir::testing {

// The bytes of a region list written in the ANSI code page (GBK) from UTF-8 test text.
inline std::string AnsiFile(std::string_view utf8) { return platform::Utf8ToAnsi(utf8); }

// The bytes of a region list written as UTF-16LE with its byte-order mark.
inline std::string Utf16File(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : platform::Utf8ToWide(utf8)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

inline std::string U8(std::u16string_view wide) { return platform::WideToUtf8(wide); }

// name{field=value ...}: only the fields that are set, in the record's order.
inline std::string DumpServer(const ServerState& server) {
  std::string out = U8(server.name) + "{";
  auto field = [&out](std::string_view key, const std::u16string& value) {
    if (!value.empty()) out += std::string(out.back() == '{' ? "" : " ") + std::string(key) + "=" + U8(value);
  };
  field("patch", server.patchServer);
  field("addr", server.address);
  if (!server.extraAddresses.empty()) {
    std::u16string extras;
    for (std::size_t i = 0; i < server.extraAddresses.size(); ++i) extras += (i ? u"|" : u"") + server.extraAddresses[i];
    field("extras", u"[" + extras + u"]");
  }
  field("maint", server.maintenance);
  field("standby", server.standbyPatchServer);
  if (!server.patchMirrors.empty()) {
    std::u16string mirrors;
    for (std::size_t i = 0; i < server.patchMirrors.size(); ++i) mirrors += (i ? u"|" : u"") + server.patchMirrors[i];
    field("mirrors", u"[" + mirrors + u"]");
  }
  field("ver", server.serverVersion);
  field("open", server.openTime);
  if (server.advertisement != 0) field("adv", platform::Utf8ToWide(std::to_string(server.advertisement)));
  if (server.testServer != 0) field("test", platform::Utf8ToWide(std::to_string(server.testServer)));
  return out + "}";
}

// "name(url): server server ..."
inline std::string DumpRegion(const RegionState& region) {
  std::string out = U8(region.name);
  if (!region.url.empty()) out += "(" + U8(region.url) + ")";
  out += ":";
  for (const ServerState& server : region.servers) out += " " + DumpServer(server);
  return out;
}

// Every region on a line of its own, then "recommended" and the recommended region.
inline std::string DumpManager(const RegionManager& manager) {
  std::string out;
  for (int i = 0; i < manager.GetRegionCount(); ++i) out += DumpRegion(manager.GetRegion(i)) + "\n";
  return out + "recommended " + DumpRegion(manager.GetRecommendRegion());
}

}  // namespace serverdir::testing
