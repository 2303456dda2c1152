/*
 * Checks the name of every changed file and pack entry before anything is made, throwing
 * PublishError for the first one a launcher could not take. A file is checked under the name it
 * will be published as, with .z added where AlwaysCompressed holds. Its name is converted to the
 * game's ANSI code page and back to show that nothing is lost. AlwaysCompressed is also used when
 * the patch files are made.
 */
#include "publisher/release_names.h"

#include <algorithm>
#include <cctype>

#include "engine/patch_info.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

// Longest item name: the launcher's resume record holds the game folder, the name and ".p" in 258
// characters, and the game folder needs room too.
constexpr std::size_t kMaxItemNameChars = 180;
// Longest pack name: the pack tool walks its source folder with a 260-byte name buffer.
constexpr std::size_t kMaxPackNameBytes = 250;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string AnsiName(const std::string& utf8, const std::string& what) {
  const std::string ansi = platform::Utf8ToAnsi(utf8);
  // A character the ANSI code page cannot hold does not survive the round trip, so the text that
  // comes back differs from the original.
  if (platform::AnsiToUtf8(ansi) != utf8) {
    throw PublishError(what + " \"" + utf8 + "\": has characters the game's GBK names cannot hold");
  }
  return ansi;
}

std::string FirstFolder(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool HasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void CheckFileName(const ChangedFile& file, const std::string& zipName) {
  // A file named x.zip is published as x.zip.z, so that is the name measured and converted.
  const std::string name = AlwaysCompressed(file.path) ? file.path + ".z" : file.path;
  const std::string ansi = AnsiName(name, "file");
  const std::string quoted = "file \"" + file.path + "\": ";
  if (HasControlCharacter(name)) throw PublishError(quoted + "has a control character in its name");
  if (!engine::IsSafeItemName(ansi)) throw PublishError(quoted + "not a name below the game folder");
  // Counted in UTF-16 units, with 2 more for the ".p" of the resume record: a name of 178 units
  // passes (180), one of 179 is refused (181 > 180).
  if (platform::Utf8ToWide(name).size() + 2 > kMaxItemNameChars) {
    throw PublishError(quoted + "name longer than " + std::to_string(kMaxItemNameChars - 2) + " characters");
  }
  // A file at the top level has no first folder and passes; the lowercase comparison also refuses
  // Datas/ or DATAS/.
  if (Lower(FirstFolder(file.path)) == "datas") {
    throw PublishError(quoted + "the launcher merges everything under datas/ into the data pack");
  }
  // Compared in lowercase, so a file differing from the archive's name only by case is refused
  // too.
  if (Lower(file.path) == Lower(zipName)) throw PublishError(quoted + "has the name of the release's archive");
}

void CheckEntryName(const ChangedEntry& entry) {
  // Measured in bytes of the ANSI name as the pack holds it, with no conversion.
  if (entry.name.size() > kMaxPackNameBytes) {
    throw PublishError("pack entry \"" + platform::AnsiToUtf8(entry.name) + "\": name longer than " +
                       std::to_string(kMaxPackNameBytes) + " bytes");
  }
}

}  // namespace

bool AlwaysCompressed(const std::string& path) {
  const std::string lower = Lower(path);
  // Lowercasing first makes "Patch.ZIP" count as well.
  return lower.ends_with(".z") || lower.ends_with(".zip");
}

void CheckNames(const TreeDiff& diff, const std::string& zipName) {
  for (const ChangedFile& file : diff.files) CheckFileName(file, zipName);
  for (const ChangedEntry& entry : diff.entries) CheckEntryName(entry);
}

}  // namespace publisher
