#include "engine/launcher_version.h"

#include <cstring>

#include "branding.h"

namespace engine {
namespace {

constexpr std::string_view kTag = "autopatch-launcher-version:";
constexpr std::size_t kMaxVersionChars = 15;  // "255,255,255,255"

std::optional<int> Part(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

// The text after a tag, up to its terminating zero (none within reach: no record).
std::optional<std::string_view> RecordText(std::string_view afterTag) {
  const std::size_t end = afterTag.substr(0, kMaxVersionChars + 1).find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return afterTag.substr(0, end);
}

}  // namespace

std::optional<VersionFour> ParseExactVersion(std::string_view text) {
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto value = Part(text.substr(0, comma));
    if (!value) return std::nullopt;
    values[i] = *value;
    text.remove_prefix(i < 3 ? comma + 1 : comma);
  }
  return VersionFour::Of(values[0], values[1], values[2], values[3]);
}

std::optional<VersionFour> FindLauncherVersion(std::string_view executable) {
  std::optional<VersionFour> found;
  for (std::size_t at = executable.find(kTag); at != std::string_view::npos; at = executable.find(kTag, at + 1)) {
    const auto text = RecordText(executable.substr(at + kTag.size()));
    const auto version = text ? ParseExactVersion(*text) : std::nullopt;
    if (!version) continue;  // the tag alone, as the text this reader searches for
    if (found && *found != *version) return std::nullopt;
    found = version;
  }
  return found;
}

VersionFour LocalPatcherVersion() {
  // Read through a volatile pointer: the value is the one in the program's file, never a copy the
  // compiler folded into the code.
  const char* volatile record = branding::kLauncherVersionRecord;
  const std::string_view bytes(record, std::strlen(record));
  const auto version = bytes.starts_with(kTag) ? ParseExactVersion(bytes.substr(kTag.size())) : std::nullopt;
  return version.value_or(kBaseLauncherVersion);
}

}  // namespace engine
