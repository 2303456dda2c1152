// The game's server address file "ipaddress.ini": the chosen server's addresses on a first
// line in the ANSI code page, then a DownTime section holding its maintenance text.
#include <optional>
#include <string>

#include "platform/text.h"
#include "serverdir/region_manager.h"

namespace serverdir {

namespace {

// The primary address, one blank (always, even without extras), the extras joined by ",".
std::u16string AddressLine(const ServerState& server) {
  std::u16string line = server.address + u" ";
  for (std::size_t i = 0; i < server.extraAddresses.size(); ++i) {
    if (i > 0) line += u',';
    line += server.extraAddresses[i];
  }
  return line;
}

// The address line carries no line end of its own; the section below it starts on a line of
// its own, and the section header and its key each end with CR LF, as the profile writer
// lays out a section appended to such a file.
std::string FileBytes(const ServerState& server) {
  std::string bytes = platform::WideToAnsi(AddressLine(server));
  bytes += "\r\n[DownTime]\r\nDownTimeAddress=";
  bytes += platform::WideToAnsi(server.maintenance);
  bytes += "\r\n";
  return bytes;
}

}  // namespace

GameServerFileResult RegionManager::WriteGameServerFile(const platform::Path& directory,
                                                        std::u16string_view regionName,
                                                        std::u16string_view serverName) const {
  const ServerState* server = FindForWriting(regionName, serverName);
  if (!server) return GameServerFileResult::ServerNotFound;
  std::optional<platform::File> file = platform::File::Open(directory / "ipaddress.ini", platform::File::Mode::Create);
  if (!file) return GameServerFileResult::CannotWrite;
  std::string bytes = FileBytes(*server);
  return file->Write(bytes.data(), bytes.size()) ? GameServerFileResult::Written : GameServerFileResult::CannotWrite;
}

}  // namespace serverdir
