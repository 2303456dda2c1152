// The subcommands of patchctl, one file each, grouped by the file format they work on.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string_view>

namespace patchctl {

struct GlobalOptions {
  bool json = false;  // machine output instead of human output
};

void AddTestServerCommand(CLI::App& app, const GlobalOptions& options);
void AddRegionsCommand(CLI::App& app, const GlobalOptions& options);
void AddPackCommand(CLI::App& app, const GlobalOptions& options);
void AddPatchInfoCommand(CLI::App& app, const GlobalOptions& options);
void AddVersionCommand(CLI::App& app, const GlobalOptions& options);
void AddUpdateCommand(CLI::App& app, const GlobalOptions& options);
void AddReleaseCommand(CLI::App& app, const GlobalOptions& options);

// A game version given on the command line: "a,b,c,d" (each 0..255) or a decimal u32. Throws
// CommandError on anything else.
std::uint32_t ParseVersionArgument(std::string_view text);

}  // namespace patchctl
