#include "engine/archive_unpack.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/path_guard.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr std::size_t kChunk = 65536;
constexpr unsigned long kUtf8NameFlag = 1u << 11;

struct ZipEntry {
  std::u16string name;  // checked: stays below the base directory
  bool isDirectory = false;
};

void ShowMessage(IPatchDisplay* display, std::u16string_view text) {
  if (display) display->ShowMessage(text);
}

// Inflates what one read chunk holds; false on a stream or write error.
bool InflateChunk(z_stream& stream, platform::File& target, int& status) {
  unsigned char out[kChunk];
  do {
    stream.next_out = out;
    stream.avail_out = kChunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR) {
      return false;
    }
    const std::size_t produced = kChunk - stream.avail_out;
    if (produced > 0 && !target.Write(out, produced)) return false;
  } while (stream.avail_out == 0 && status != Z_STREAM_END);
  return true;
}

std::u16string EntryName(const char* raw, const unz_file_info64& info) {
  return (info.flag & kUtf8NameFlag) ? platform::Utf8ToWide(raw) : platform::AnsiToWide(raw);
}

// Reads and checks every entry name before anything is written.
bool ListEntries(unzFile zip, std::uint64_t count, const platform::Path& base,
                 std::vector<ZipEntry>& entries) {
  for (std::uint64_t i = 0; i < count; ++i) {
    if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK) return false;
    unz_file_info64 info{};
    char raw[4096] = {};
    if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    const std::u16string name = EntryName(raw, info);
    if (!IsSafeRelativeName(name) || !IsInsideDirectory(base, base / platform::PathFromWide(name))) return false;
    const bool isDirectory = name.back() == u'/' || name.back() == u'\\';
    entries.push_back({name, isDirectory});
  }
  return true;
}

bool ExtractCurrent(unzFile zip, const platform::Path& target) {
  if (!platform::CreateDirectoryPath(target.parent_path())) return false;
  platform::MakeWritable(target);
  auto out = platform::File::Open(target, platform::File::Mode::Create);
  if (!out || unzOpenCurrentFile(zip) != UNZ_OK) return false;
  std::vector<char> buffer(kChunk);
  int read = 0;
  bool written = true;
  while (written && (read = unzReadCurrentFile(zip, buffer.data(), kChunk)) > 0) {
    written = out->Write(buffer.data(), static_cast<std::size_t>(read));
  }
  const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;  // also reports a bad checksum
  platform::MakeWritable(target);
  return written && read == 0 && crcOk;
}

bool ExtractAll(unzFile zip, const std::vector<ZipEntry>& entries, const platform::Path& base,
                IPatchDisplay* display) {
  const auto count = static_cast<std::int64_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (display) {
      display->ShowUnpackText(platform::FormatText(
          u"正在解压文件... %d / %d", {static_cast<std::int64_t>(i + 1), count}));
    }
    if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK) return false;
    // Found when it is written, so that a folder made by an earlier entry as "Foo" takes the
    // files of a later "foo/a.dat", as on Windows.
    const platform::Path target = GamePath(base, entries[i].name);
    const bool ok = entries[i].isDirectory ? platform::CreateDirectoryPath(target) : ExtractCurrent(zip, target);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool InflateFile(platform::File& source, platform::File& target) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::vector<unsigned char> in(kChunk);
  int status = Z_OK;
  bool ok = true;
  while (ok && status != Z_STREAM_END) {
    const std::size_t got = source.Read(in.data(), kChunk);
    if (got == 0) break;  // the source ended before the stream did
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(got);
    ok = InflateChunk(stream, target, status);
  }
  inflateEnd(&stream);
  return ok && status == Z_STREAM_END;
}

bool UnpackArchive(const platform::Path& archive, const platform::Path& baseDirectory,
                   IPatchDisplay* display) {
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) {
    ShowMessage(display, kZipErrorMessage);
    return false;
  }
  unz_global_info64 global{};
  std::vector<ZipEntry> entries;
  const bool ok = unzGetGlobalInfo64(zip, &global) == UNZ_OK && global.number_entry > 0 &&
                  ListEntries(zip, global.number_entry, baseDirectory, entries) &&
                  ExtractAll(zip, entries, baseDirectory, display);
  unzClose(zip);
  if (!ok) {
    ShowMessage(display, kZipErrorMessage);
    return false;
  }
  platform::MakeWritable(archive);
  platform::DeleteFile(archive);
  return true;
}

void DeleteTree(const platform::Path& directory) {
  const auto entries = platform::ListDirectory(directory);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const platform::Path path = directory / entry.name;
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
      std::filesystem::remove(path, error);  // the link only; its target may lie anywhere
    } else if (entry.isDirectory) {
      DeleteTree(path);
      platform::RemoveDirectory(path);
    } else {
      platform::MakeWritable(path);
      platform::DeleteFile(path);
    }
  }
}

}  // namespace engine
