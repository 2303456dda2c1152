/*
 * Judges names against the rules of both Windows and Linux file systems, and finds names in one
 * list that would clash on Windows. JudgePublishedItemName runs JudgeTreeName, which runs
 * JudgePortableName. That one splits the name at either separator and checks each component in
 * order, treating the last one as the file. It stops at the first problem. NameProblem::Text and
 * NameCollision::Text turn findings into messages, quoting components through ShownName.
 * FindNameCollisions compares WindowsNameKey forms while remembering every file key and folder key
 * it has seen.
 */
#include "names/portable_name.h"

#include <map>

#include "names/upper_case.h"
#include "platform/text.h"

namespace names {
namespace {

constexpr std::u16string_view kReservedCharacters = u"<>:\"|?*";
constexpr std::u16string_view kPlainDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
// Besides 0-9, Windows takes the superscript digits that its code pages hold for device numbers.
constexpr std::u16string_view kDeviceDigits = u"0123456789\u00B9\u00B2\u00B3";

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
// DEL (0x7F) counts as a control character besides those below 0x20.
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperAscii(c);
  return upper;
}

// The components of a name split at either separator; empty ones included.
std::vector<std::u16string_view> Components(std::u16string_view name, bool backslashSeparates = true) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  // The loop runs to i == size so the last component is pushed too. "a//b/" gives "a", "", "b",
  // "", and the empty ones are later rejected as kEmptyComponent.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    // When backslashSeparates is false, a backslash stays inside its component.
    if (i < name.size() && !(name[i] == u'/' || (backslashSeparates && name[i] == u'\\'))) continue;
    parts.push_back(name.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

bool HasBrokenPair(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high half directly followed by a low half is skipped as one pair. Any other half, such as
    // a high half at the end, is broken.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

// The device a component names on Windows, upper-case, or empty: the part before its first dot,
// without the spaces that end it, is a device name.
std::u16string DeviceOf(std::u16string_view component) {
  // Without a dot the whole component is the base. "nul.txt" gives "nul", and "COM1 .log" gives
  // "COM1" once the trailing space is dropped.
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  const std::u16string upper = UpperAscii(base);
  for (std::u16string_view device : kPlainDevices) {
    if (upper == device) return upper;
  }
  // A numbered device has exactly four characters, so "COM10" is no device, while "LPT¹" is one
  // through the superscript digits.
  const bool numbered = upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT"));
  return numbered && kDeviceDigits.find(upper[3]) != std::u16string_view::npos ? upper : std::u16string();
}

std::optional<NameProblem> JudgeCharacters(std::u16string_view component) {
  for (char16_t c : component) {
    if (IsControl(c)) return NameProblem{NameRule::kControlCharacter, std::u16string(component)};
  }
  if (component.find_first_of(kReservedCharacters) != std::u16string_view::npos) {
    return NameProblem{NameRule::kReservedCharacter, std::u16string(component)};
  }
  if (HasBrokenPair(component)) return NameProblem{NameRule::kBrokenText, std::u16string(component)};
  return std::nullopt;
}

std::optional<NameProblem> JudgeComponent(std::u16string_view component, bool isFile) {
  // An empty component carries no text; its message speaks of the whole name.
  if (component.empty()) return NameProblem{NameRule::kEmptyComponent, {}};
  if (component == u"." || component == u"..") return NameProblem{NameRule::kDotComponent, std::u16string(component)};
  if (auto problem = JudgeCharacters(component)) return problem;
  // The device check comes before the trailing dot or space check, so "con." is reported as the
  // device CON.
  if (!DeviceOf(component).empty()) return NameProblem{NameRule::kDeviceName, std::u16string(component)};
  if (component.back() == u'.' || component.back() == u' ') {
    return NameProblem{NameRule::kTrailingDotOrSpace, std::u16string(component)};
  }
  // A folder's own name may take 255 bytes and a file's 253, which leaves room for ".p".
  const std::size_t room = kMaxComponentBytes - (isFile ? kDownloadSuffixChars : 0);
  // Length is measured in UTF-8 bytes. A component of 100 three-byte characters is 300 bytes and
  // fails even though it is only 100 UTF-16 units.
  if (platform::WideToUtf8(component).size() > room) return NameProblem{NameRule::kComponentTooLong, std::u16string(component)};
  return std::nullopt;
}

std::string Quoted(std::u16string_view component) { return "\"" + ShownName(component) + "\""; }

std::string FirstOf(std::u16string_view component, std::u16string_view set) {
  const std::size_t at = component.find_first_of(set);
  // Gives the first offending character as UTF-8 for the message, or empty if none is present.
  return at == std::u16string_view::npos ? std::string() : platform::WideToUtf8(component.substr(at, 1));
}

std::string ControlText(std::u16string_view component) {
  for (char16_t c : component) {
    if (!IsControl(c)) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Control characters are all below 0x80, so "U+00" and two hex digits of c spell the whole
    // code point: 0x1B gives "U+001B".
    return Quoted(component) + " holds the control character U+00" + kHex[c >> 4] + kHex[c & 0x0F] +
           ", which a name may not hold";
  }
  return {};
}

std::string TooLongText(std::u16string_view component) {
  return Quoted(component) + " is " + std::to_string(platform::WideToUtf8(component).size()) +
         " bytes long in UTF-8; a folder's name may have " + std::to_string(kMaxComponentBytes) +
         ", a file's " + std::to_string(kMaxComponentBytes - kDownloadSuffixChars) +
         " (it is downloaded under its name + \".p\")";
}

bool IsFileAndFolder(const std::map<std::u16string, std::size_t>& folders, const std::u16string& key,
                     std::size_t& other) {
  // On a hit, other receives the index of the earlier name that holds the key.
  const auto found = folders.find(key);
  if (found == folders.end()) return false;
  other = found->second;
  return true;
}

// The keys of the folders a name's file lies in: "A/B/C" gives "A" and "A/B".
std::vector<std::u16string> FolderKeys(const std::u16string& key) {
  std::vector<std::u16string> folders;
  // A key without any '/' yields no folders.
  for (std::size_t slash = key.find(u'/'); slash != std::u16string::npos; slash = key.find(u'/', slash + 1)) {
    folders.push_back(key.substr(0, slash));
  }
  return folders;
}

}  // namespace

std::string ShownName(std::u16string_view name) {
  std::string shown;
  for (char c : platform::WideToUtf8(name)) {
    const auto byte = static_cast<unsigned char>(c);
    // The name is converted to UTF-8 first, so bytes of multi-byte characters (0x80 and up) pass
    // through. Only bytes below 0x20 and 0x7F are escaped: a tab becomes "\x09".
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0x0F];
  }
  return shown;
}

std::string NameProblem::Text() const {
  const std::string quoted = Quoted(component);
  switch (rule) {
    case NameRule::kEmpty: return "the name is empty";
    case NameRule::kAbsolute: return "the name starts at a root or a drive; it must lie below the game folder";
    case NameRule::kEmptyComponent: return "the name has an empty folder name (two separators in a row, or one at an end)";
    case NameRule::kDotComponent: return quoted + " is no file or folder name (it is the folder itself or the one above)";
    case NameRule::kControlCharacter: return ControlText(component);
    case NameRule::kReservedCharacter:
      return quoted + " holds \"" + FirstOf(component, kReservedCharacters) +
             "\", which Windows does not allow in a name (none of < > : \" | ? *)";
    case NameRule::kBrokenText: return quoted + " holds half of a UTF-16 surrogate pair, which no UTF-8 name can hold";
    case NameRule::kDeviceName:
      return quoted + " is the device " + platform::WideToUtf8(DeviceOf(component)) +
             " on Windows (with any extension, in any case): no file can have that name there";
    case NameRule::kTrailingDotOrSpace:
      return quoted + " ends in " + (component.back() == u'.' ? "a dot" : "a space") +
             ", which Windows drops: there it names another file";
    case NameRule::kComponentTooLong: return TooLongText(component);
    case NameRule::kNameTooLong:
      return "the name is longer than " + std::to_string(kMaxItemNameChars) +
             " characters; players keep it, with the \".p\" of its download, below a game folder within Windows' " +
             std::to_string(kMaxPathChars) + "-character paths";
    case NameRule::kBackslash:
      return quoted + " holds a backslash, which players take for a folder separator";
  }
  // Reached only for a value outside the enum; then the quoted component alone is shown.
  return quoted;
}

std::optional<NameProblem> JudgePortableName(std::u16string_view name) {
  if (name.empty()) return NameProblem{NameRule::kEmpty, {}};
  // Any name whose second unit is ':' counts as a drive, such as "C:foo". This test precedes the
  // component checks, so the reserved ':' is reported as absolute there.
  if (IsSeparator(name.front()) || (name.size() >= 2 && name[1] == u':')) return NameProblem{NameRule::kAbsolute, {}};
  const std::vector<std::u16string_view> parts = Components(name);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the last component is judged as a file, with the smaller length allowance.
    if (auto problem = JudgeComponent(parts[i], i + 1 == parts.size())) return problem;
  }
  return std::nullopt;
}

std::optional<NameProblem> JudgeTreeName(std::u16string_view name) {
  // Splitting at '/' only leaves backslashes inside components: "a\\b/c" reports "a\\b".
  for (std::u16string_view part : Components(name, false)) {
    if (part.find(u'\\') != std::u16string_view::npos) return NameProblem{NameRule::kBackslash, std::u16string(part)};
  }
  return JudgePortableName(name);
}

std::optional<NameProblem> JudgePublishedItemName(std::u16string_view name) {
  if (auto problem = JudgeTreeName(name)) return problem;
  // The length check comes after the tree rules. It counts UTF-16 units of the whole name,
  // separators included.
  if (name.size() > kMaxItemNameChars) return NameProblem{NameRule::kNameTooLong, {}};
  return std::nullopt;
}

std::u16string WindowsNameKey(std::u16string_view name) {
  std::u16string key;
  for (std::u16string_view part : Components(name)) {
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
    // Components that are empty after trimming are skipped, including "." and "..", so "a/./b" and
    // "a/b" share the key "A/B".
    if (part.empty()) continue;
    if (!key.empty()) key += u'/';
    // Each unit is folded on its own, so a surrogate pair is copied as two unchanged units.
    for (char16_t c : part) key += UpperCaseUnit(c);
  }
  return key;
}

std::string NameCollision::Text(std::u16string_view firstName, std::u16string_view secondName) const {
  if (kind == Kind::kSameFile) {
    return "Windows takes " + Quoted(secondName) + " for " + Quoted(firstName) +
           " (names that differ only in case, or in dots and spaces at their ends, are one file there)";
  }
  return Quoted(firstName) + " and " + Quoted(secondName) +
         " need one name for a file and a folder (on Windows, names that differ only in case are one)";
}

std::vector<NameCollision> FindNameCollisions(std::span<const std::u16string> names) {
  std::vector<NameCollision> collisions;
  std::map<std::u16string, std::size_t> files;    // key -> first name with it
  std::map<std::u16string, std::size_t> folders;  // folder key -> first name below it
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u16string key = WindowsNameKey(names[i]);
    const std::vector<std::u16string> above = FolderKeys(key);
    std::size_t other = 0;
    // Three cases are tested in order. The same key as an earlier file comes first. Next, this
    // name's key is a folder of an earlier name (earlier "a/b", now "A"). Last, an earlier file is
    // one of this name's folders (earlier "a", now "a/b/c").
    if (const auto same = files.find(key); same != files.end()) {
      collisions.push_back({same->second, i, NameCollision::Kind::kSameFile});
    } else if (IsFileAndFolder(folders, key, other)) {
      collisions.push_back({other, i, NameCollision::Kind::kFileAndFolder});
    } else {
      for (const std::u16string& folder : above) {
        if (!IsFileAndFolder(files, folder, other)) continue;
        collisions.push_back({other, i, NameCollision::Kind::kFileAndFolder});
        // The loop stops at the first clashing folder, so each name is reported at most once.
        break;
      }
    }
    // emplace keeps the first index for a key, so every later clash points back to the first name
    // that had it.
    files.emplace(key, i);
    // A folder key likewise remembers the first name found below it.
    for (const std::u16string& folder : above) folders.emplace(folder, i);
  }
  return collisions;
}

}  // namespace names
