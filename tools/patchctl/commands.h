// The subcommands of patchctl, one file each, grouped by the file format they work on.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "release_checks.h"
#include "signing/release_manifest.h"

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

// The signed text of release.sig, for the launchers of the channel, of the tree at root as `where`
// shows its files (a release signs its staged files before any moves in); `manifest` gets what
// was signed. Throws CommandError, writing nothing, when a launcher would refuse or fail on the
// tree, or when the tree's release.sig was signed later than this clock.
std::string SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                     const std::string& channel, signing::Manifest& manifest);
// Accepts a release channel's name on the command line (a mistake there is a usage error).
const CLI::Validator& ChannelName();
// The secret key in a file made by patchctl keygen; throws CommandError otherwise.
signing::SecretKey ReadSigningKey(const std::string& keyFile);

// A game version given on the command line: "a,b,c,d" (each 0..255) or a decimal u32. Throws
// CommandError on anything else.
std::uint32_t ParseVersionArgument(std::string_view text);

}  // namespace patchctl
