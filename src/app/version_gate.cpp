/*
 * Turns the entered server's version text into a packed number and weighs it against the installed
 * game version. ParseServerVersion splits the text at commas and hands each piece to ParsePart,
 * which trims it and checks its range; CheckVersions then compares the packed value with the
 * installed one that ReadVersionGateInput gathered.
 */
#include "app/version_gate.h"

#include "app/settings.h"
#include "engine/installed_version.h"
#include "platform/text.h"

namespace app {
namespace {

// Only spaces and tabs are stripped, so any other whitespace leaves a part unreadable.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint32_t> ParsePart(std::u16string_view text) {
  text = TrimBlanks(text);
  // Refusing more than three characters keeps value at 999 or below, so the loop cannot overflow;
  // "0256" fails here, while "256" fails at the range check.
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

}  // namespace

std::u16string ClientNewerMessage(std::u16string_view openTime) {
  return platform::FormatText(
      u"您现在的游戏版本高于服务器版本，所以您现在暂时无法登陆服务器，服务器\r\n将会于%s进行版本更新，"
      u"更新完成后您将可以正常进行游戏。",
      {openTime});
}

std::optional<std::uint32_t> ParseServerVersion(std::u16string_view text) {
  std::uint32_t packed = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth part takes all remaining text, so a fifth comma stays in it and makes ParsePart
    // fail.
    const std::size_t comma = part < 3 ? text.find(u',') : std::u16string_view::npos;
    if (part < 3 && comma == std::u16string_view::npos) return std::nullopt;
    std::optional<std::uint32_t> value = ParsePart(text.substr(0, comma));
    if (!value) return std::nullopt;
    // For example, "1, 2,3,4" packs to 0x01020304.
    packed = (packed << 8) | *value;
    if (part < 3) text.remove_prefix(comma + 1);
  }
  return packed;
}

VersionGateInput ReadVersionGateInput(const platform::Path& gameDirectory) {
  ServerGateSettings server = ReadServerGate();
  return {engine::ReadInstalledVersionIfPresent(gameDirectory / engine::kInstalledVersionFile),
          std::move(server.serverVersion), std::move(server.openTime)};
}

// Versions compare unsigned, as game versions do everywhere else: a first part of 128 or more
// is a newer version, not a negative one.
std::optional<std::u16string> CheckVersions(const VersionGateInput& input) {
  const std::optional<std::uint32_t> server = ParseServerVersion(input.serverVersion);
  if (input.installed && server && *input.installed == *server) return std::nullopt;
  // Reached only when the two are not equal; blank server text falls through to the older-client
  // message.
  if (!server && !TrimBlanks(input.serverVersion).empty()) return kServerVersionUnreadableMessage;
  // For example, an installed 0x02000000 beats a server at 0x01FF0000, so the player waits for the
  // server's update.
  if (input.installed && server && *input.installed > *server) return ClientNewerMessage(input.openTime);
  return kClientOlderMessage;
}

}  // namespace app
