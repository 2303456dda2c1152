// What a name must be so that every player's system can hold it: a file or folder name that
// Windows and Linux both keep as it is, and that no two files of one update share on Windows.
// Names from a server separate their folders with "/" or "\" alike, as the player reads them; a
// publisher's tree on Linux separates them with "/" only, so there a backslash inside a file's
// name is a rule of its own (JudgeTreeName). Problems are told in words a publisher understands,
// naming the part of the name at fault and the rule.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace names {

// --- lengths ---
// One file or folder name: Linux file systems hold 255 bytes of UTF-8, NTFS 255 UTF-16 units
// (never fewer characters than the bytes allow).
inline constexpr std::size_t kMaxComponentBytes = 255;
// A file is downloaded under its name + ".p" (and a compressed one inflated beside it under a name
// as long), so its own name leaves room for that.
inline constexpr std::size_t kDownloadSuffixChars = 2;
// A whole path on Windows: MAX_PATH (260) less its terminating zero. A download's resume record
// keeps the path of its temporary file in 259 UTF-16 units with its zero, and keeps one only when
// it is at most 257 long (so that a kept path is never one that was cut to fit).
inline constexpr std::size_t kMaxPathChars = 259;
// The longest item name a publisher may list (UTF-16 units): with its download's ".p" it takes 180
// of the 257 characters a resume record keeps, which leaves 77 for the game folder.
inline constexpr std::size_t kMaxItemNameChars = 178;
// The longest data pack entry name in bytes of the ANSI code page: the game's pack reader keeps a
// name with its zero in a buffer of 260 bytes, which the folder walked to build a pack shares.
inline constexpr std::size_t kMaxPackNameBytes = 250;

enum class NameRule {
  kEmpty,              // no name at all
  kAbsolute,           // starts at a root or a drive instead of below the game folder
  kEmptyComponent,     // two separators in a row, or one at the end
  kDotComponent,       // "." or ".."
  kControlCharacter,   // U+0000-U+001F or U+007F
  kReservedCharacter,  // < > : " | ? *
  kBrokenText,         // half of a UTF-16 surrogate pair: no UTF-8 file name can hold it
  kDeviceName,         // CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and COM¹²³, LPT¹²³), CONIN$, CONOUT$
  kTrailingDotOrSpace, // Windows drops them: the name means another file there
  kComponentTooLong,   // beyond kMaxComponentBytes (a file's own name: less kDownloadSuffixChars)
  kNameTooLong,        // an item name beyond kMaxItemNameChars
  kBackslash,          // a backslash inside a file name of a tree on Linux
};

struct NameProblem {
  NameRule rule;
  std::u16string component;  // the file or folder name at fault; empty for a rule of the whole name
  std::string Text() const;  // UTF-8, e.g. "\"nul.txt\" is the device NUL on Windows, ..."
};

// A name as a message shows it: UTF-8, a control character as \xNN (so that a name from a server
// cannot steer a terminal), half a surrogate pair as U+FFFD.
std::string ShownName(std::u16string_view name);

// A relative name (either separator) that every player's system holds: nullopt, or the first
// problem. Leading separators make it absolute; callers that let them collapse into the game
// folder (item names of patchinfo.pfo) strip them first.
std::optional<NameProblem> JudgePortableName(std::u16string_view name);

// A file of a publisher's tree on Linux, "/" between its folders: a backslash is a character of a
// name there, which players would take for a separator. Then JudgePortableName.
std::optional<NameProblem> JudgeTreeName(std::u16string_view name);

// An item name a publisher lists: JudgeTreeName, then no longer than kMaxItemNameChars.
std::optional<NameProblem> JudgePublishedItemName(std::u16string_view name);

// The name as Windows finds its file: each component upper-cased as NTFS compares names (every
// UTF-16 unit by Unicode's simple upper-case mapping, "ω" as "Ω"), without its trailing dots and
// spaces, empty and "." components left out, "/" between them. Two names with one key are one
// file on Windows.
std::u16string WindowsNameKey(std::u16string_view name);

// Two names of one list that Windows takes for one file, or of which one is a file and the other
// needs a folder of the same name. `first` comes before `second` in the list.
struct NameCollision {
  enum class Kind { kSameFile, kFileAndFolder };
  std::size_t first = 0;
  std::size_t second = 0;
  Kind kind = Kind::kSameFile;
  // UTF-8, naming both: "Windows takes \"bin/ω.dat\" for \"bin/Ω.dat\" ..."
  std::string Text(std::u16string_view firstName, std::u16string_view secondName) const;
};

// Every later name that collides with an earlier one (each later name reported once, against the
// first name it collides with), in list order. Meant for names JudgePortableName accepts.
std::vector<NameCollision> FindNameCollisions(std::span<const std::u16string> names);

}  // namespace names
