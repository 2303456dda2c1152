// The subcommands of patchctl, one file each, grouped by the file format they work on.
#pragma once

#include <CLI/CLI.hpp>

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
void AddSignCommands(CLI::App& app, const GlobalOptions& options);
void AddDeltaCommand(CLI::App& app, const GlobalOptions& options);
void AddPublishCommand(CLI::App& app, const GlobalOptions& options);

// Accepts a release channel's name on the command line (a mistake there is a usage error).
const CLI::Validator& ChannelName();

}  // namespace patchctl
