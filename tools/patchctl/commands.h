// The subcommands of patchctl, one file each, grouped by the file format they work on.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "signing/publisher_key.h"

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
void AddStoreCommands(CLI::App& app, const GlobalOptions& options);

// Accepts a release channel's name on the command line (a mistake there is a usage error).
const CLI::Validator& ChannelName();

// The publisher key of --publisher-key (base64), or the one the program was built with when it is
// not given. Throws CommandError (usage) for text that is no key.
signing::PublisherKey PublisherKeyOption(const std::optional<std::string>& base64);

}  // namespace patchctl
