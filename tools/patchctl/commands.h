// The subcommands of patchctl, one file each, grouped by the file format they work on.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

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
void AddRootCommand(CLI::App& app, const GlobalOptions& options);
void AddDeltaCommand(CLI::App& app, const GlobalOptions& options);
void AddStoreCommands(CLI::App& app, const GlobalOptions& options);
void AddPublishCommand(CLI::App& app, const GlobalOptions& options);

// Accepts a release channel's name on the command line (a mistake there is a usage error).
const CLI::Validator& ChannelName();
// --expires DURATION (30d, 12h, 90m, 3600s) into seconds.
void AddExpiryOption(CLI::App& command, std::int64_t& seconds);

// What releases are checked by: --root-keys with --root-threshold, --publisher-key, or the keys the
// program was built with; and the clock skew allowance.
struct TrustOptions {
  std::optional<std::string> publisherKey;  // base64; none: the key the program was built with, if any
  std::optional<std::string> rootKeys;      // KEY,KEY,...; none: the keys the program was built with
  std::optional<std::string> rootThreshold;
  std::int64_t clockSkew = signing::kDefaultClockSkew;
};
void AddTrustOptions(CLI::App& command, TrustOptions& options);
// Throws CommandError (usage) for text that is no key.
signing::TrustAnchor TrustAnchorOf(const TrustOptions& options);

}  // namespace patchctl
