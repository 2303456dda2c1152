// patchctl version: the installed game version in curpatchinfo.dat, shown and set.
#include <charconv>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/installed_version.h"
#include "engine/version_four.h"
#include "output.h"
#include "platform/path_text.h"

namespace patchctl {
namespace {

struct VersionOptions {
  std::string dir = ".";
  std::string version;
};

// Digits only, no sign or blanks, within max.
bool ParseDecimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.size() > 10) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  parts.push_back(text);
  return parts;
}

std::string VersionText(std::uint32_t version) {
  return Utf8(engine::VersionFour::FromPacked(version).Text());
}

nlohmann::json VersionJson(std::uint32_t version) {
  return {{"version", VersionText(version)}, {"value", version}};
}

platform::Path InstalledVersionFile(const std::string& dir) {
  return platform::PathFromUtf8(dir) / engine::kInstalledVersionFile;
}

void ShowVersion(const VersionOptions& options, const GlobalOptions& global) {
  const platform::Path file = InstalledVersionFile(options.dir);
  const auto length = platform::FileLength(file);
  if (!length || *length < 4) {
    throw CommandError(platform::PathToUtf8(file) + ": missing or shorter than 4 bytes (no installed version)");
  }
  const std::uint32_t version = engine::ReadInstalledVersion(file);
  if (global.json) {
    PrintJson(VersionJson(version));
  } else {
    PrintLine(VersionText(version) + " (" + std::to_string(version) + ")");
  }
}

void SetVersion(const VersionOptions& options, const GlobalOptions& global) {
  const std::uint32_t version = ParseVersionArgument(options.version);
  const platform::Path file = InstalledVersionFile(options.dir);
  if (!engine::WriteInstalledVersion(file, version)) {
    throw CommandError(platform::PathToUtf8(file) + ": cannot be written");
  }
  if (global.json) {
    PrintJson(VersionJson(version));
  } else {
    PrintLine("installed version set to " + VersionText(version) + " (" +
              std::to_string(version) + ")");
  }
}

}  // namespace

std::uint32_t ParseVersionArgument(std::string_view text) {
  const auto parts = SplitAtCommas(text);
  std::uint64_t value = 0;
  if (parts.size() == 1 && ParseDecimal(parts[0], 0xFFFFFFFFu, value)) {
    return static_cast<std::uint32_t>(value);
  }
  std::uint32_t packed = 0;
  std::size_t valid = 0;
  for (; parts.size() == 4 && valid < 4 && ParseDecimal(parts[valid], 255, value); ++valid) {
    packed = (packed << 8) | static_cast<std::uint32_t>(value);
  }
  if (valid == 4) return packed;
  throw CommandError("not a version: \"" + std::string(text) +
                     "\" (expected a,b,c,d with parts 0..255, or a decimal number)");
}

void AddVersionCommand(CLI::App& app, const GlobalOptions& global) {
  auto* version = app.add_subcommand("version", "Show or set the installed game version (curpatchinfo.dat)");
  version->require_subcommand(1);
  auto options = std::make_shared<VersionOptions>();

  auto* show = version->add_subcommand("show", "Print the installed version as a,b,c,d and as a decimal number");
  show->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  show->callback([options, &global] { ShowVersion(*options, global); });

  auto* set = version->add_subcommand("set", "Write the installed version");
  set->add_option("VERSION", options->version, "a,b,c,d (each 0..255) or a decimal number")->required();
  set->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  set->callback([options, &global] { SetVersion(*options, global); });
}

}  // namespace patchctl
