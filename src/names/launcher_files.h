// The files a launcher keeps in a game folder for one install (the installed version, the
// bookkeeping, resume records, the player's choices, temporaries, the state of the last check of
// the install; the data pack too, which is looked at entry by entry), and the folder where a repair keeps what it fetched until the game is mended.
// None of them is ever part of the game a publisher ships: a release leaves them out of its
// trees, and a check of an install neither asks for them nor lists them as extra.
#pragma once

#include <string_view>

namespace names {

// The state of the last check of an install (sizes and times of its files), read at every start.
inline constexpr char kInstallStateFile[] = "installstate.txt";
// Below the game folder: the objects a repair or an install fetched and not yet used up.
inline constexpr char kStoreWorkFolder[] = ".autopatch-store";

// A file of the game folder itself (no folder in the name) that the launcher keeps; compared
// without regard to ASCII case.
bool IsLauncherStateFile(std::string_view relative);

// The name lies in the store's work folder or is that folder ("/" or "\" between folders; the
// folder found without regard to ASCII case).
bool IsInStoreWorkFolder(std::string_view relative);

}  // namespace names
