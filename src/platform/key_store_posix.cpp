// Each key is a small profile file below the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config) in autopatch/registry/, one folder per level of the key
// name; its values are the entries of the section [Values]. The file is UTF-8 with its
// byte-order mark, so every value text survives.
#include "platform/key_store.h"

#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::u16string_view kSection = u"Values";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Path ConfigurationDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return PathFromUtf8(config);
  const char* home = std::getenv("HOME");
  return PathFromUtf8(home && *home ? home : "/tmp") / ".config";
}

// "Software\Melodane" becomes Software/Melodane.ini; empty, "." and ".." levels are dropped so
// a key name never leads outside the store.
Path KeyFile(std::u16string_view keyName) {
  Path file = ConfigurationDirectory() / "autopatch" / "registry";
  std::u16string level;
  std::vector<std::u16string> levels;
  for (char16_t c : std::u16string(keyName) + u'\\') {
    if (c != u'\\' && c != u'/') {
      level += c;
      continue;
    }
    if (!level.empty() && level != u"." && level != u"..") levels.push_back(level);
    level.clear();
  }
  if (levels.empty()) levels.push_back(u"default");
  for (const std::u16string& name : levels) file /= WideToUtf8(name);
  file += ".ini";
  return file;
}

// A line break would end the entry early and "=" or "[" would change how the name is read back.
bool StorableName(std::u16string_view name) {
  if (name.empty() || name.front() == u'[' || name.front() == u';') return false;
  return name.find_first_of(u"=\r\n") == std::u16string_view::npos;
}

bool StorableValue(std::u16string_view value) { return value.find_first_of(u"\r\n") == std::u16string_view::npos; }

}  // namespace

KeyStore::KeyStore(std::u16string keyName) : keyName_(std::move(keyName)) {}

KeyStore KeyStore::OpenOrCreate(std::u16string_view keyName) {
  Path file = KeyFile(keyName);
  if (!FileExists(file) && MakeDirectoryPath(file.parent_path())) WriteWholeFile(file, kUtf8Bom);
  return KeyStore(std::u16string(keyName));
}

std::optional<std::u16string> KeyStore::GetString(std::u16string_view valueName) const {
  if (!StorableName(valueName)) return std::nullopt;
  // A unique default tells a missing value apart from an empty one.
  constexpr std::u16string_view kMissing = u"\x1F<missing>\x1F";
  std::u16string value = ProfileFile::Load(KeyFile(keyName_)).GetString(kSection, valueName, kMissing, 1 << 20);
  if (value == kMissing) return std::nullopt;
  return value;
}

bool KeyStore::SetString(std::u16string_view valueName, std::u16string_view value) {
  if (!StorableName(valueName) || !StorableValue(value)) return false;
  const Path file = KeyFile(keyName_);
  if (!FileExists(file) && !(MakeDirectoryPath(file.parent_path()) && WriteWholeFile(file, kUtf8Bom))) {
    return false;
  }
  // Blanks around a value and enclosing quotes would be lost on reading; quoting keeps them.
  std::u16string stored = u"\"" + std::u16string(value) + u"\"";
  return WriteProfileString(kSection, valueName, stored, file);
}

}  // namespace platform
