#include "engine/zip_file.h"

#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

namespace engine {
namespace {

// The file functions that take the path's own form: wide names on Windows, bytes elsewhere.
zlib_filefunc64_def NativeNameFunctions() {
  zlib_filefunc64_def functions;
#ifdef _WIN32
  fill_win32_filefunc64W(&functions);
#else
  fill_fopen64_filefunc(&functions);
#endif
  return functions;
}

}  // namespace

unzFile OpenZipForReading(const platform::Path& archive) {
  zlib_filefunc64_def functions = NativeNameFunctions();
  return unzOpen2_64(archive.c_str(), &functions);
}

zipFile CreateZip(const platform::Path& archive) {
  zlib_filefunc64_def functions = NativeNameFunctions();
  return zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

}  // namespace engine
