#include "engine/archive_unpack.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/zip_file.h"
#include "names/portable_name.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {

namespace {

constexpr std::size_t kChunk = 65536;
// Bit 11 of the zip general-purpose flags marks an entry name stored as UTF-8; without it
// EntryName reads the name in the ANSI code page.
constexpr unsigned long kUtf8NameFlag = 1u << 11;

struct ZipEntry {
  std::u16string name;  // checked: stays below the base directory
  bool isDirectory = false;
};

// The archive being unpacked and the first thing that went wrong with it.
struct Unpacking {
  const platform::Path& base;
  std::string archive;  // as a failure names it
  platform::Failure failure;

  // Each call replaces any earlier failure, so callers stop at the first one. The constant false
  // lets a check end as `return run.Fail(...)`.
  bool Fail(std::string what, std::string file, std::error_code error = {}, std::string reason = {}) {
    failure = {std::move(what), std::move(file), "", error, std::move(reason)};
    return false;
  }
  bool Refuse(std::u16string_view entry, std::string reason) {
    return Fail("refusing an entry of " + archive + ":", names::ShownName(entry), {}, std::move(reason));
  }
  std::string Shown(const platform::Path& path) const { return platform::PathToUtf8(path.lexically_relative(base)); }
};

void ShowMessage(IPatchDisplay* display, std::u16string_view text) {
  if (display) display->ShowMessage(text);
}

// Inflates what one read chunk holds; false on a stream or write error.
bool InflateChunk(z_stream& stream, platform::File& target, int& status) {
  // The loop repeats while inflate fills the whole output buffer, because a full buffer may mean
  // more output is pending from this input. Z_BUF_ERROR is deliberately not fatal here: it only
  // means this input allowed no progress, and the caller reads the next chunk.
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

// ASCII case and either separator aside, the same name.
bool SameButForAsciiCase(std::u16string_view a, std::u16string_view b) {
  // Only ASCII letters fold and a backslash becomes a slash, so "Data\A.dat" equals "data/a.dat"
  // while Greek or Cyrillic case stays distinct.
  const auto fold = [](char16_t c) -> char16_t {
    if (c == u'\\') return u'/';
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Entries that differ only in ASCII case land on one file, the later one's, on every system (and
// are one pack name, which is upper case). Entries that Windows alone takes for one (Greek or
// Cyrillic case, a file where another needs a folder) would be one file there and two here.
bool NoEntriesTakenForOne(const std::vector<ZipEntry>& entries, Unpacking& run) {
  std::vector<std::u16string> files;
  for (const ZipEntry& entry : entries) {
    if (!entry.isDirectory) files.push_back(entry.name);
  }
  for (const names::NameCollision& c : names::FindNameCollisions(files)) {
    const bool sameFile = c.kind == names::NameCollision::Kind::kSameFile;
    // A same-file pair that differs only in ASCII case is allowed, since every system overwrites
    // one with the other. Any other collision refuses the whole archive, naming the pair's second
    // file.
    if (sameFile && SameButForAsciiCase(files[c.first], files[c.second])) continue;
    return run.Refuse(files[c.second], c.Text(files[c.first], files[c.second]));
  }
  return true;
}

// Reads and checks every entry name before anything is written.
bool ListEntries(unzFile zip, std::uint64_t count, Unpacking& run, std::vector<ZipEntry>& entries) {
  for (std::uint64_t i = 0; i < count; ++i) {
    unz_file_info64 info{};
    // The buffer is zeroed and unzip gets one byte less than its size, so the name stays
    // terminated even when a longer name is cut short.
    char raw[4096] = {};
    // The unzip cursor only moves forward, so the first step goes to the first entry and every
    // later step goes to the next one.
    if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return run.Fail("cannot read the entry list of", run.archive);
    }
    const std::u16string name = EntryName(raw, info);
    if (!platform::IsSafeRelativeName(name) ||
        !platform::IsInsideDirectory(run.base, run.base / platform::PathFromWide(name))) {
      return run.Fail("an entry leaving the game folder in " + run.archive + ":", platform::WideToUtf8(name));
    }
    // A folder's trailing separator is cut before the portability judgement, so the folder's own
    // last component is what gets judged.
    const bool isDirectory = name.back() == u'/' || name.back() == u'\\';
    const auto problem = names::JudgePortableName(isDirectory ? name.substr(0, name.size() - 1) : name);
    if (problem) return run.Refuse(name, problem->Text());
    entries.push_back({name, isDirectory});
  }
  // Collisions can only be judged once all names are known, which is why this check comes after
  // the loop.
  return NoEntriesTakenForOne(entries, run);
}

bool ExtractCurrent(unzFile zip, const platform::Path& target, Unpacking& run) {
  // The parent folder is made for each file, so archives that list a file before its folder, or
  // have no folder entries at all, still unpack.
  if (!platform::MakeDirectoryPath(target.parent_path())) {
    return run.Fail("cannot create the folder", run.Shown(target.parent_path()), platform::LastSystemError());
  }
  platform::MakeWritable(target);
  auto out = platform::File::Open(target, platform::File::Mode::Create);
  if (!out) return run.Fail("cannot create", run.Shown(target), platform::LastSystemError());
  if (unzOpenCurrentFile(zip) != UNZ_OK) return run.Fail("cannot read the entry for", run.Shown(target));
  std::vector<char> buffer(kChunk);
  int read = 0;
  bool written = true;
  while (written && (read = unzReadCurrentFile(zip, buffer.data(), kChunk)) > 0) {
    written = out->Write(buffer.data(), static_cast<std::size_t>(read));
  }
  // The system error is captured before unzCloseCurrentFile, because that call could replace it.
  const std::error_code writeError = written ? std::error_code() : platform::LastSystemError();
  // The entry is closed even after a failed write, so the cursor is released before returning.
  const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;  // also reports a bad checksum
  platform::MakeWritable(target);
  if (!written) return run.Fail("cannot write", run.Shown(target), writeError);
  if (read != 0 || !crcOk) return run.Fail("a damaged entry in " + run.archive + " for", run.Shown(target));
  return true;
}

bool ExtractAll(unzFile zip, const std::vector<ZipEntry>& entries, IPatchDisplay* display,
                Unpacking& run) {
  const auto count = static_cast<std::int64_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (display) {
      display->ShowUnpackText(platform::FormatText(
          u"正在解压文件... %d / %d", {static_cast<std::int64_t>(i + 1), count}));
    }
    // This walk follows the same order as ListEntries, so the current entry is entries[i].
    if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK) {
      return run.Fail("cannot read the entry list of", run.archive);
    }
    // Found when it is written, so that a folder made by an earlier entry as "Foo" takes the
    // files of a later "foo/a.dat", as on Windows.
    const platform::Path target = platform::GamePath(run.base, entries[i].name);
    if (!entries[i].isDirectory) {
      if (!ExtractCurrent(zip, target, run)) return false;
    } else if (!platform::MakeDirectoryPath(target)) {
      return run.Fail("cannot create the folder", run.Shown(target), platform::LastSystemError());
    }
  }
  return true;
}

}  // namespace

// A source that ends early leaves status short of Z_STREAM_END, so a truncated stream returns
// false even when every write succeeded.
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
                   IPatchDisplay* display, platform::Failure* why) {
  // lexically_relative gives an empty path, or one starting with "..", when the archive is not
  // below the base; in either case the full path is shown instead.
  Unpacking run{baseDirectory, platform::PathToUtf8(archive.lexically_relative(baseDirectory)), {}};
  if (run.archive.empty() || run.archive.starts_with("..")) run.archive = platform::PathToUtf8(archive);
  unzFile zip = OpenZipForReading(archive);
  unz_global_info64 global{};
  std::vector<ZipEntry> entries;
  // Fail always returns false, so a null handle both records the failure and clears ok.
  bool ok = zip != nullptr || run.Fail("cannot open the archive", run.archive);
  if (ok && (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry == 0)) {
    ok = run.Fail("no entries in the archive", run.archive);
  }
  // ListEntries runs to the end before ExtractAll starts, so a refused name leaves the game folder
  // untouched.
  ok = ok && ListEntries(zip, global.number_entry, run, entries) && ExtractAll(zip, entries, display, run);
  if (zip) unzClose(zip);
  // On failure the archive stays in place, and entries that were already written stay as well.
  if (!ok) {
    if (why) *why = run.failure;
    ShowMessage(display, kZipErrorMessage);
    return false;
  }
  platform::MakeWritable(archive);
  platform::EraseFile(archive);
  return true;
}

}  // namespace engine
