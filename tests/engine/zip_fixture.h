// Small zip archives and zlib streams made on the spot for the apply stage's tests.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "engine/zip_file.h"

namespace enginetest {

struct ZipEntryFixture {
  std::string name;  // bytes as stored in the archive
  std::string content;
  bool utf8Flag = false;  // marks the name as UTF-8 (general purpose bit 11)
};

inline bool WriteZip(const platform::Path& path, const std::vector<ZipEntryFixture>& entries) {
  zipFile zip = engine::CreateZip(path);
  if (!zip) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    const unsigned long flags = entry.utf8Flag ? (1u << 11) : 0;
    ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                       DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags,
                                       0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.content.data(),
                                   static_cast<unsigned>(entry.content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The zlib stream (with its wrapper) of data.
inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

}  // namespace enginetest
