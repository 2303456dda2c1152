// The version gate before the game starts: the installed game version must equal the version
// that the entered server runs, or the player is told why the game does not start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace app {

inline constexpr char16_t kClientOlderMessage[] = u"您现在的游戏版本低于服务器版本，请更新游戏程序";
// The entered server's version is written in a way that cannot be read (a part above 255, more
// than four parts, text after a number): the versions cannot be compared.
inline constexpr char16_t kServerVersionUnreadableMessage[] =
    u"无法读取服务器的游戏版本，请稍后重试或选择其他服务器。";

// The refusal for a client newer than its server, naming when the server will be updated.
std::u16string ClientNewerMessage(std::u16string_view openTime);

// "a,b,c,d" with four decimal numbers of 0 to 255 (blanks around each allowed), packed as
// a.b.c.d from the most significant byte down; nullopt for anything else.
std::optional<std::uint32_t> ParseServerVersion(std::u16string_view text);

struct VersionGateInput {
  std::optional<std::uint32_t> installed;  // nullopt when curpatchinfo.dat is missing or short
  std::u16string serverVersion;            // ServerVersion of the entered server
  std::u16string openTime;                 // its OpenTime
};

// curpatchinfo.dat of the game directory, and the entered server's values in PatchInfo.ini of the
// current directory (the same folder when the launcher runs in the game folder).
VersionGateInput ReadVersionGateInput(const platform::Path& gameDirectory);

// nullopt when the versions are equal (the game may start); otherwise the refusal to show. A
// missing installed version or an empty server version refuses with the older-client message (the
// game needs an update); a server version that is there but unreadable says so instead of blaming
// the client.
std::optional<std::u16string> CheckVersions(const VersionGateInput& input);

}  // namespace app
