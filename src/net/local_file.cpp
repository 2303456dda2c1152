/*
 * Opens a transfer's local file for writing, without truncation when resuming. When the first open
 * fails and "datas" appears past the path's first character, the folders from "datas" on are made
 * relative to the current directory and the open is tried once more.
 */
#include "net/local_file.h"

namespace net {
namespace {

std::optional<platform::File> OpenOnce(std::u16string_view path, bool resuming) {
  using Mode = platform::File::Mode;
  return platform::File::Open(platform::PathFromWide(path), resuming ? Mode::WriteExisting : Mode::Create);
}

// The game's data folders may be given relative to where the patcher runs.
void MakeDatasDirectories(std::u16string_view path, std::size_t datas) {
  const platform::Path relative = platform::PathFromWide(path.substr(datas));
  platform::Path folder;
  // The loop stops before the last component, which is the file's own name, so only folders are
  // made, each longer prefix in turn.
  for (auto it = relative.begin(); it != relative.end() && std::next(it) != relative.end(); ++it) {
    folder /= *it;
    platform::MakeDirectory(folder);
  }
}

}  // namespace

void MakeDirectoriesForPath(std::u16string_view path) {
  const platform::Path parent = platform::PathFromWide(path).parent_path();
  if (!parent.empty()) platform::MakeDirectoryPath(parent);
}

std::optional<platform::File> OpenLocalFile(std::u16string_view path, bool resuming) {
  std::optional<platform::File> file = OpenOnce(path, resuming);
  const std::size_t datas = path.find(u"datas", 1);
  if (file || datas == std::u16string_view::npos) return file;
  MakeDatasDirectories(path, datas);
  return OpenOnce(path, resuming);
}

}  // namespace net
