#include "engine/installed_version.h"

namespace engine {

std::uint32_t ReadInstalledVersion(const platform::Path& file) {
  return ReadInstalledVersionIfPresent(file).value_or(0);
}

std::optional<std::uint32_t> ReadInstalledVersionIfPresent(const platform::Path& file) {
  auto in = platform::File::Open(file, platform::File::Mode::Read);
  unsigned char bytes[4];
  if (!in || !in->ReadExact(bytes, sizeof bytes)) return std::nullopt;
  std::uint32_t version = 0;
  for (int i = 3; i >= 0; --i) version = (version << 8) | static_cast<std::uint8_t>(~bytes[i]);
  return version;
}

// Written beside the file and put in its place only when complete: a file truncated by a failed
// write (a full disk, a crash) would read as version 0, too old for any patch.
bool WriteInstalledVersion(const platform::Path& file, std::uint32_t version) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(~(version >> (8 * i)));
  platform::Path temporary = file;
  temporary += ".p";
  auto out = platform::File::Open(temporary, platform::File::Mode::Create);
  const bool written = out && out->Write(bytes, sizeof bytes) && out->Sync();
  if (out) out->Close();
  if (written && platform::RenameReplacing(temporary, file)) return true;
  platform::EraseFile(temporary);
  return false;
}

}  // namespace engine
