// The file work of the apply stage: inflating a zlib stream from file to file, unpacking a zip
// archive below the game directory, and removing a directory tree.
#pragma once

#include "engine/patch_listener.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace engine {

inline constexpr char16_t kZipErrorMessage[] = u"zip包解压错误，可能是文件损坏，建议更新手动补丁";

// A zlib stream (zlib wrapper) from source to target through 64 KiB buffers; true only when the
// stream end was reached and everything was written.
bool InflateFile(platform::File& source, platform::File& target);

// Unpacks every entry of the archive below baseDirectory, then deletes the archive. Every entry
// name is checked before anything is written: a name that would land outside baseDirectory, one
// that some player's system cannot hold (a device name, a trailing dot, ...) or two that Windows
// alone takes for one file fail the whole archive. An entry replaces an existing file whose name matches it without
// regard to case (GamePath). Entry names without the archive's UTF-8 flag are in the ANSI code
// page. Shows "正在解压文件... %d / %d" per entry and the zip message on failure (display may be
// null); a failure says what and where in why (may be null), files named below baseDirectory.
bool UnpackArchive(const platform::Path& archive, const platform::Path& baseDirectory,
                   IPatchDisplay* display, platform::Failure* why = nullptr);

}  // namespace engine
