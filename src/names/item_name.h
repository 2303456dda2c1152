// What a patch item's name means to the apply stage: a name ending in ".z" is a zlib stream
// installed as the name without it, a name whose extension is "zip" (any case) is an archive that
// is unpacked into the game folder and then deleted, anything else is a game file installed as
// it is. What an archive puts under the staging folder "datas" is merged into the data pack.
// Names are UTF-8 or UTF-16 text with "/" or "\" between folders (a name in the ANSI code page is
// converted first: a double-byte character there may end in the byte of "\").
#pragma once

#include <string>
#include <string_view>

namespace names {

enum class ItemKind {
  kArchive,     // NAME.zip, NAME.ZIP, ...: unpacked
  kCompressed,  // NAME.z: inflated to NAME
  kGameFile,    // installed under its own name
};

// ".z" counts in lower case only, and only after at least one character of the file's own name:
// ".z" and "dir/.z" are game files named ".z". It is looked at first, so "a.zip.z" is compressed
// (a game file "a.zip" that is installed and never unpacked) and "a.z.zip" an archive.
ItemKind KindOfItem(std::string_view name);
ItemKind KindOfItem(std::u16string_view name);

// The game file an item writes: NAME for NAME.z, the name itself for a game file; empty for an
// archive, which writes its entries instead.
std::string GameFileOfItem(std::string_view name);
std::u16string GameFileOfItem(std::u16string_view name);

// The item under which a publisher sends a game file: NAME.z when the apply stage would take the
// plain name for a compressed file or an archive ("data/x.z", "docs/guide.zip"), so that it is
// installed as it is.
bool MustBeSentCompressed(std::string_view gameFile);
inline constexpr char kCompressedSuffix[] = ".z";

// The staging folder below the game folder: archives put the data pack's files here, the merge
// takes them into the pack and removes the folder. Pack entry "A\B.DAT" is staged as
// "datas/A/B.DAT".
inline constexpr char kStagingFolder[] = "datas";
inline constexpr char16_t kStagingFolderWide[] = u"datas";
// Whether a name lies below the staging folder, whose name is found without regard to case as
// Windows finds it ("Datas\\a.dat" too).
bool IsInStagingFolder(std::string_view name);
bool IsInStagingFolder(std::u16string_view name);

}  // namespace names
