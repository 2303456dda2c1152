// Zip archives opened by file name. On Windows minizip's narrow names are read in the ANSI code
// page, so there the archive is opened through its wide-name file functions: every name holds.
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "platform/files.h"

namespace engine {

unzFile OpenZipForReading(const platform::Path& archive);
// Creates the archive, replacing a file of that name.
zipFile CreateZip(const platform::Path& archive);

}  // namespace engine
