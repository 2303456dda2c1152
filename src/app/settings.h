// PatchInfo.ini, the local settings file shared with the game, in the current directory at the
// moment of each access: patch server defaults, the remembered selection, the tip texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "net/http_client.h"

namespace app {

inline constexpr char16_t kPatchInfoFileName[] = u"PatchInfo.ini";

// The settings file in the current directory, taken anew at each call.
std::filesystem::path PatchInfoPath();

// IP, SubForder and PatchVersion of [PatchInfo], in that order; each start overwrites them.
void WritePatchDefaults();

struct RememberedSelection {
  std::u16string region;  // empty for a server picked in the recommended strip
  std::u16string server;  // the server's name as the region list gives it
};
RememberedSelection ReadRememberedSelection();

// The entered server's version ("a,b,c,d") and opening time, stored for the version gate.
struct ServerGateSettings {
  std::u16string serverVersion;
  std::u16string openTime;
};
ServerGateSettings ReadServerGate();

struct Tips {
  std::u16string testServerTitle;
  std::u16string testServerText;
  std::u16string normalServerTitle;
  std::u16string normalServerText;
};
// Replaces each default in tips whose key holds a non-empty value, unescaped.
void ReadTips(Tips& tips);

// "\n" becomes a line feed; a backslash before any other character, or at the end, is dropped
// together with that character.
std::u16string UnescapeTip(std::u16string_view value);

// How the launcher downloads, from its own section of the file (no name the game uses):
//   [vovUdedeDownload]
//   ParallelFiles=6    patch files fetched at once, 1 to 64 (the default otherwise)
//   LimitRate=500K     cap on the download's bytes a second (curl's form: 500K, 2M); none: no cap
net::DownloadLimits ReadDownloadLimits();

// The game's registry key, HKEY_CURRENT_USER\Software\Melodane on the original platform.
inline constexpr char16_t kGameRegistryKey[] = u"Software\\Melodane";

// Opens the game's key, creating it when missing, and reads its "Version" value. Nothing in the
// patcher depends on the value; the key is created for the game's sake.
std::optional<std::u16string> ReadGameRegistryVersion();

}  // namespace app
