/*
 * Classifies patch item names by their ending and derives the game file each one writes. Each rule
 * is one template over the character type, so UTF-8 and UTF-16 names are judged alike. The
 * exported functions only instantiate those templates.
 */
#include "names/item_name.h"

namespace names {
namespace {

template <typename Char>
bool IsSeparator(Char c) {
  return c == Char('/') || c == Char('\\');
}

template <typename Char>
Char LowerAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// The text after the last dot of the file's own name, compared without regard to ASCII case.
template <typename Char>
bool HasExtension(std::basic_string_view<Char> name, std::string_view extension) {
  // There must be room for the dot and the extension. ".zip" itself is four characters with the
  // dot at 0, so it counts as an archive.
  if (name.size() < extension.size() + 1) return false;
  const std::size_t dot = name.size() - extension.size() - 1;
  if (name[dot] != Char('.')) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    // Only the name's character is lowered, so the extension passed in must already be lower case.
    if (LowerAscii(name[dot + 1 + i]) != Char(extension[i])) return false;
  }
  return true;
}

template <typename Char>
bool IsCompressed(std::basic_string_view<Char> name) {
  const std::size_t size = name.size();
  // "a.z" has 'a' before the dot and is compressed. "d/.z" has '/' there, so it is a game file
  // named ".z".
  return size >= 3 && name[size - 2] == Char('.') && name[size - 1] == Char('z') && !IsSeparator(name[size - 3]);
}

template <typename Char>
ItemKind KindOf(std::basic_string_view<Char> name) {
  // Compression is checked before the archive test, so "a.zip.z" is compressed, not an archive.
  if (IsCompressed(name)) return ItemKind::kCompressed;
  if (HasExtension(name, "zip")) return ItemKind::kArchive;
  return ItemKind::kGameFile;
}

template <typename Char>
std::basic_string<Char> GameFileOf(std::basic_string_view<Char> name) {
  switch (KindOf(name)) {
    case ItemKind::kArchive: return {};
    // Drops the two characters of ".z": "data/x.z" gives "data/x".
    case ItemKind::kCompressed: return std::basic_string<Char>(name.substr(0, name.size() - 2));
    case ItemKind::kGameFile: break;
  }
  return std::basic_string<Char>(name);
}

template <typename Char>
bool InStaging(std::basic_string_view<Char> name) {
  const std::string_view folder = kStagingFolder;
  // A separator must follow the folder name directly. "datas" alone and "datasx/a" lie outside it,
  // while "Datas\\a" lies inside.
  if (name.size() <= folder.size() || !IsSeparator(name[folder.size()])) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (LowerAscii(name[i]) != Char(folder[i])) return false;
  }
  return true;
}

}  // namespace

ItemKind KindOfItem(std::string_view name) { return KindOf(name); }
ItemKind KindOfItem(std::u16string_view name) { return KindOf(name); }
std::string GameFileOfItem(std::string_view name) { return GameFileOf(name); }
std::u16string GameFileOfItem(std::u16string_view name) { return GameFileOf(name); }
// True for both ".z" and archive names, e.g. "docs/guide.zip", since either would be transformed
// rather than installed as is.
bool MustBeSentCompressed(std::string_view gameFile) { return KindOf(gameFile) != ItemKind::kGameFile; }
bool IsInStagingFolder(std::string_view name) { return InStaging(name); }
bool IsInStagingFolder(std::u16string_view name) { return InStaging(name); }

}  // namespace names
