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

}  // namespace patchctl
