// Opening the local file of a transfer, with the folders it needs. Internal to the transfer layer.
#pragma once

#include <optional>
#include <string_view>

#include "platform/files.h"

namespace net {

// Creates every missing folder above the file named by path ("\" or "/" separated).
void MakeDirectoriesForPath(std::u16string_view path);

// Opens the file for writing: without truncation when resuming (it must exist), otherwise
// created or truncated. When that fails and the path holds "datas" after its first character,
// the folders from "datas" on are made relative to the current directory and it is tried once
// more.
std::optional<platform::File> OpenLocalFile(std::u16string_view path, bool resuming);

}  // namespace net
