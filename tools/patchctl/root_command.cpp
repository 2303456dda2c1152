// patchctl root init|rotate-release-key|rotate-root-keys|verify: the root of trust of the patch
// server trees, a folder of root records (TREE/root, or its copy on the publisher's offline
// machine, where the secret root keys stay); the publisher library does the work, this file reads
// the command line and prints.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/root_chain.h"
#include "signing/trust_anchor.h"

namespace patchctl {
namespace {

// One instance is filled by whichever subcommand runs; "root" requires exactly one, so the fields
// belong to that one. Optional fields tell an option left out from one given empty.
struct RootOptions {
  std::string folder;
  std::vector<std::string> keyFiles;  // secret root keys that sign
  // Left out, rootKeys means Rotate keeps the root keys and Verify checks without an anchor.
  std::optional<std::string> rootKeys, threshold, releaseKeys;
};

// Rejects anything ParseKeyList refuses with CommandError and 2, the same value as the root-keys
// error below.
std::vector<signing::PublicKey> KeyList(const std::string& text, const char* option) {
  auto keys = signing::ParseKeyList(text);
  if (!keys) throw CommandError(std::string(option) + ": not KEY,KEY,... (public keys as keygen prints them, each once)", 2);
  return std::move(*keys);
}

// Requires options.rootKeys to be set: init and rotate-root-keys make it required, and Rotate and
// Verify check it first. The threshold defaults to "1".
signing::RootKeys RootKeysOf(const RootOptions& options) {
  auto root = signing::ParseRootKeys(*options.rootKeys, options.threshold.value_or("1"));
  if (!root) {
    throw CommandError("--root-keys and --threshold: KEY,KEY,... (each once) and a threshold from 1 to their number", 2);
  }
  return std::move(*root);
}

// For a threshold of 2 this gives "-DAUTOPATCH_ROOT_KEYS=" with the key list, then "
// -DAUTOPATCH_ROOT_THRESHOLD=2".
std::string BuildSettings(const signing::RootRecord& record) {
  return "-DAUTOPATCH_ROOT_KEYS=" + signing::KeyListText(record.rootKeys) +
         " -DAUTOPATCH_ROOT_THRESHOLD=" + std::to_string(record.threshold);
}

nlohmann::ordered_json RecordJson(const signing::RootRecord& record) {
  return {{"version", record.version},
          {"signedAt", record.signedAt},
          {"threshold", record.threshold},
          {"rootKeys", signing::KeyListText(record.rootKeys)},
          {"releaseKeys", signing::KeyListText(record.releaseKeys)}};
}

// JSON adds the written file to the record; text gives one summary line and the build settings for
// new launchers.
void PrintWritten(const publisher::RootWritten& written, const GlobalOptions& global) {
  const signing::RootRecord& record = written.record;
  if (global.json) {
    nlohmann::ordered_json json = RecordJson(record);
    json["file"] = platform::PathToUtf8(written.file);
    PrintJson(json);
    return;
  }
  PrintLine("wrote " + platform::PathToUtf8(written.file) + ": version " + std::to_string(record.version) +
            ", release keys " + signing::KeyListText(record.releaseKeys));
  PrintLine("launchers built from now on: " + BuildSettings(record));
}

// Dereferencing releaseKeys holds because init marks --release-keys required.
void Init(const RootOptions& options, const GlobalOptions& global) {
  const auto written = ValueOrFail(publisher::InitRoot(platform::PathFromUtf8(options.folder), RootKeysOf(options),
                                                       KeyList(*options.releaseKeys, "--release-keys"), options.keyFiles));
  PrintWritten(written, global);
}

// Serves both rotations: rotate-release-key has no --root-keys, so change.root stays empty, and
// rotate-root-keys defines no --release-keys, so change.releaseKeys stays empty.
void Rotate(const RootOptions& options, const GlobalOptions& global) {
  publisher::RootChange change;
  if (options.rootKeys) change.root = RootKeysOf(options);
  if (options.releaseKeys) change.releaseKeys = KeyList(*options.releaseKeys, "--release-keys");
  PrintWritten(ValueOrFail(publisher::RotateRoot(platform::PathFromUtf8(options.folder), change, options.keyFiles)), global);
}

void Verify(const RootOptions& options, const GlobalOptions& global) {
  // Without --root-keys the chain is checked with no anchor.
  const std::optional<signing::RootKeys> anchor = options.rootKeys ? std::optional(RootKeysOf(options)) : std::nullopt;
  const publisher::RootChain chain = ValueOrFail(publisher::VerifyRootChain(platform::PathFromUtf8(options.folder), anchor));
  if (global.json) {
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const auto& record : chain.versions) versions.push_back(RecordJson(record));
    // "ok" is true only with no problems; "start" is 0 when the chain has no start.
    PrintJson({{"ok", chain.problems.empty()}, {"versions", versions}, {"start", chain.start.value_or(0)},
               {"problems", chain.problems}});
  } else {
    for (const auto& record : chain.versions) {
      PrintLine(signing::RootRecordName(record.version) + ": " + std::to_string(record.threshold) + " of " +
                std::to_string(record.rootKeys.size()) + " root keys; release keys " +
                signing::KeyListText(record.releaseKeys));
    }
    for (const std::string& problem : chain.problems) PrintLine(problem);
  }
  // Throws only after the listing, so every problem is printed before the command fails.
  if (!chain.problems.empty()) throw CommandError("the root of trust does not hold (" + std::to_string(chain.problems.size()) + " problems)");
  // Reached only with no problems; the settings come from the newest version.
  if (!global.json) PrintLine("ok; launchers built from now on: " + BuildSettings(chain.versions.back()));
}

void AddFolder(CLI::App& command, RootOptions& options) {
  command.add_option("ROOT_FOLDER", options.folder, "The folder of root records (SERVER_TREE/root, or its offline copy)")
      ->required();
}

void AddSigners(CLI::App& command, RootOptions& options) {
  command.add_option("--key", options.keyFiles, "A secret root key file that signs (again for each)")->required();
}

// --threshold is never required; RootKeysOf supplies 1 when it is left out.
void AddNewRootKeys(CLI::App& command, RootOptions& options, bool required) {
  auto* keys = command.add_option("--root-keys", options.rootKeys, "The root keys, KEY,KEY,... (keygen prints each)");
  command.add_option("--threshold", options.threshold, "How many root keys must sign a root (default 1)");
  if (required) keys->required();
}

}  // namespace

// All four subcommands share one RootOptions; the callbacks capture it by value and GlobalOptions
// by reference.
void AddRootCommand(CLI::App& app, const GlobalOptions& global) {
  auto* root = app.add_subcommand("root", "The root of trust: root keys (offline) name the release keys");
  root->require_subcommand(1);
  root->footer("Launchers built with AUTOPATCH_ROOT_KEYS and AUTOPATCH_ROOT_THRESHOLD trust the release keys that\n"
               "the root records of the tree (root/1.root, root/2.root, ...) name; each version is signed by a\n"
               "threshold of the root keys of the version before it and of its own. Run init and the rotations\n"
               "on the offline machine that holds the secret root keys, then copy the new record into the trees.");
  auto options = std::make_shared<RootOptions>();

  auto* init = root->add_subcommand("init", "Write version 1: the root keys and the release keys they name");
  AddNewRootKeys(*init, *options, true);
  init->add_option("--release-keys", options->releaseKeys,
                   "The release keys, KEY,KEY,... (first the key launchers in the field hold)")
      ->required();
  AddSigners(*init, *options);
  AddFolder(*init, *options);
  init->callback([options, &global] { Init(*options, global); });

  auto* release = root->add_subcommand("rotate-release-key", "Write the next version, naming new release keys");
  release->add_option("--release-keys", options->releaseKeys, "The new release keys, KEY,KEY,...")->required();
  AddSigners(*release, *options);
  AddFolder(*release, *options);
  release->callback([options, &global] { Rotate(*options, global); });

  auto* rootKeys = root->add_subcommand("rotate-root-keys", "Write the next version with new root keys and threshold");
  AddNewRootKeys(*rootKeys, *options, true);
  AddSigners(*rootKeys, *options);
  AddFolder(*rootKeys, *options);
  rootKeys->footer("Signed by a threshold of the current root keys and a threshold of the new ones (--key for each).");
  rootKeys->callback([options, &global] { Rotate(*options, global); });

  auto* verify = root->add_subcommand("verify", "Check every version of a root of trust");
  AddNewRootKeys(*verify, *options, false);
  verify->footer("With --root-keys (and --threshold), also that launchers built with them find a version to start\n"
                 "from, as they would.");
  AddFolder(*verify, *options);
  verify->callback([options, &global] { Verify(*options, global); });
}

}  // namespace patchctl
