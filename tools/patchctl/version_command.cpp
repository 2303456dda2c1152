// patchctl version: the installed game version in curpatchinfo.dat, shown and set.
#include <string>

#include "commands.h"
#include "engine/installed_version.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/version_text.h"

namespace patchctl {
namespace {

// A single instance is shared by both subcommands. dir defaults to the current directory, and
// version is set only by set.
struct VersionOptions {
  std::string dir = ".";
  std::string version;
};

// The JSON gives the version both as text and as the number.
nlohmann::json VersionJson(std::uint32_t version) {
  return {{"version", publisher::VersionText(version)}, {"value", version}};
}

platform::Path InstalledVersionFile(const std::string& dir) {
  return platform::PathFromUtf8(dir) / engine::kInstalledVersionFile;
}

void ShowVersion(const VersionOptions& options, const GlobalOptions& global) {
  const platform::Path file = InstalledVersionFile(options.dir);
  const auto length = platform::FileLength(file);
  // A missing file, or one of fewer than 4 bytes, is refused before the version is read, with an
  // error naming the path.
  if (!length || *length < 4) {
    throw CommandError(platform::PathToUtf8(file) + ": missing or shorter than 4 bytes (no installed version)");
  }
  const std::uint32_t version = engine::ReadInstalledVersion(file);
  if (global.json) {
    PrintJson(VersionJson(version));
  } else {
    PrintLine(publisher::VersionText(version) + " (" + std::to_string(version) + ")");
  }
}

void SetVersion(const VersionOptions& options, const GlobalOptions& global) {
  const std::uint32_t version = ValueOrFail(publisher::ParseVersionText(options.version));
  const platform::Path file = InstalledVersionFile(options.dir);
  // A failed write becomes a CommandError naming the path, and nothing is printed.
  if (!engine::WriteInstalledVersion(file, version)) {
    throw CommandError(platform::PathToUtf8(file) + ": cannot be written");
  }
  if (global.json) {
    PrintJson(VersionJson(version));
  } else {
    PrintLine("installed version set to " + publisher::VersionText(version) + " (" +
              std::to_string(version) + ")");
  }
}

}  // namespace

void AddVersionCommand(CLI::App& app, const GlobalOptions& global) {
  auto* version = app.add_subcommand("version", "Show or set the installed game version (curpatchinfo.dat)");
  // With CLI11 a count of 1 needs exactly one subcommand, either show or set, after version.
  version->require_subcommand(1);
  // The callbacks run at parse time, after this function has returned, so a shared_ptr keeps the
  // options alive. Both subcommands write into the same object.
  auto options = std::make_shared<VersionOptions>();

  auto* show = version->add_subcommand("show", "Print the installed version as a,b,c,d and as a decimal number");
  show->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  // global is captured by reference, so it must outlive the parse of app.
  show->callback([options, &global] { ShowVersion(*options, global); });

  auto* set = version->add_subcommand("set", "Write the installed version");
  set->add_option("VERSION", options->version, "a,b,c,d (each 0..255) or a decimal number")->required();
  set->add_option("--dir", options->dir, "Game directory (default: the current directory)");
  set->callback([options, &global] { SetVersion(*options, global); });
}

}  // namespace patchctl
