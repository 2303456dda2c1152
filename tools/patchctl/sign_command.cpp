// patchctl keygen, sign, refresh and verify-release: the publisher's key pairs, the signed records
// of a patch server tree (release.sig, every file a launcher fetches, and release.fresh, how long
// it holds), their refresh, and the check of a tree before it goes live; the publisher library
// does the work, this file reads the command line and prints.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/tree_signing.h"
#include "publisher_output.h"
#include "signing/field_text.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"

namespace patchctl {
namespace {

struct SignOptions {
  publisher::SigningRequest request;
  std::string expires = "30d";
  std::string server;
  std::optional<std::string> publicKey, rootKeys, rootThreshold;
};

// "30d", "12h", "90m", "3600s" or "3600": seconds.
std::optional<std::int64_t> ParseDuration(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty() && std::string_view("smhd").find(text.back()) != std::string_view::npos) {
    unit = text.back() == 'd' ? 86400 : text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.remove_suffix(1);
  }
  const auto count = signing::ParseDecimal(text, INT64_MAX / 86400);
  if (!count || *count == 0) return std::nullopt;
  return static_cast<std::int64_t>(*count) * unit;
}

const CLI::Validator& Duration() {
  static const CLI::Validator validator(
      [](const std::string& text) {
        return ParseDuration(text) ? std::string() : "not a duration (30d, 12h, 90m, 3600s or 3600): " + text;
      },
      "DURATION");
  return validator;
}

void Keygen(const std::string& keyFile, const GlobalOptions& global) {
  const std::string publicKey = ValueOrFail(publisher::MakeKeyPair(keyFile));
  if (global.json) PrintJson({{"keyFile", keyFile}, {"publicKey", publicKey}});
  else PrintLine(publicKey);
}

publisher::SigningRequest RequestOf(const SignOptions& options) {
  publisher::SigningRequest request = options.request;
  request.expiresAfter = *ParseDuration(options.expires);
  return request;
}

void Sign(const SignOptions& options, const GlobalOptions& global) {
  const platform::Path root = platform::PathFromUtf8(options.server);
  PublisherOutput output(platform::PathToUtf8(root), false);
  const publisher::SignedTree signedTree = ValueOrFail(publisher::SignServerTree(RequestOf(options), root, output));
  const signing::Manifest& manifest = signedTree.manifest;
  const std::string target = platform::PathToUtf8(signedTree.manifestFile);
  if (global.json) {
    PrintJson({{"manifest", target},
               {"files", manifest.files.size()},
               {"signedAt", manifest.signedAt},
               {"expires", signedTree.freshness.expires},
               {"channel", manifest.channel},
               {"publicKey", signedTree.publicKey}});
  } else {
    PrintLine("signed " + std::to_string(manifest.files.size()) + " files for the channel " + manifest.channel +
              " into " + target + ", fresh until " + std::to_string(signedTree.freshness.expires));
  }
}

void Refresh(const SignOptions& options, const GlobalOptions& global) {
  const platform::Path root = platform::PathFromUtf8(options.server);
  PublisherOutput output(platform::PathToUtf8(root), false);
  const signing::Freshness freshness = ValueOrFail(publisher::RefreshServerTree(RequestOf(options), root, output));
  if (global.json) PrintJson({{"signedAt", freshness.signedAt}, {"expires", freshness.expires}});
  else PrintLine("release.fresh signed at " + std::to_string(freshness.signedAt) + ", fresh until " +
                 std::to_string(freshness.expires));
}

signing::TrustAnchor AnchorOf(const SignOptions& options) {
  if (options.rootKeys) {
    auto root = signing::ParseRootKeys(*options.rootKeys, options.rootThreshold.value_or("1"));
    if (!root) throw CommandError("not root keys and a threshold (KEY,KEY,... and 1 to their number)", 2);
    return signing::TrustAnchor::Root(std::move(*root));
  }
  if (options.rootThreshold) throw CommandError("--root-threshold needs --root-keys", 2);
  const auto key = options.publicKey ? signing::ParsePublicKey(*options.publicKey) : std::nullopt;
  if (!key) throw CommandError("--publisher-key KEY or --root-keys KEYS: the keys launchers are built with", 2);
  return signing::TrustAnchor::ReleaseKey(*key);
}

void VerifyRelease(const SignOptions& options, const GlobalOptions& global) {
  const signing::TrustAnchor anchor = AnchorOf(options);
  const platform::Path root = platform::PathFromUtf8(options.server);
  PublisherOutput output(platform::PathToUtf8(root), false);
  const std::vector<std::string> problems =
      ValueOrFail(publisher::VerifyServerTree(root, anchor, options.request.channel, output));
  if (global.json) PrintJson({{"ok", problems.empty()}, {"problems", problems}});
  else for (const std::string& problem : problems) PrintLine(problem);
  if (!problems.empty()) throw CommandError("the release does not verify (" + std::to_string(problems.size()) + " problems)");
  if (!global.json) PrintLine("ok: every file a launcher fetches is signed, unchanged and fresh");
}

void AddSigningOptions(CLI::App& command, SignOptions& options) {
  command.add_option("--key", options.request.keyFile, "Secret release key file made by patchctl keygen")->required();
  command.add_option("--expires", options.expires, "How long release.fresh holds (30d, 12h, 90m, 3600s)")
      ->check(Duration())
      ->capture_default_str();
  command.add_option("--signed-at", options.request.signedAt,
                     "The signing time, seconds since 1970 (default: this clock; refused further ahead of it than "
                     "the clock skew allowance, a day)");
  command.add_option("SERVER_TREE", options.server, "The patch server tree")->required();
}

}  // namespace

const CLI::Validator& ChannelName() {
  static const CLI::Validator validator(
      [](const std::string& name) {
        return signing::IsValidChannel(name) ? std::string()
                                             : "not a channel name (1 to 32 of a-z, 0-9, '.', '_' and '-'): " + name;
      },
      "CHANNEL");
  return validator;
}

void AddExpiryOption(CLI::App& command, std::int64_t& seconds) {
  command
      .add_option_function<std::string>(
          "--expires", [&seconds](const std::string& text) { seconds = *ParseDuration(text); },
          "With --sign: how long release.fresh holds (30d, 12h, 90m, 3600s; default 30d)")
      ->check(Duration());
}

void AddSignCommands(CLI::App& app, const GlobalOptions& global) {
  auto keyFile = std::make_shared<std::string>();
  auto* keygen = app.add_subcommand("keygen", "Make an Ed25519 key pair (a release key or a root key)");
  keygen->footer("Writes the secret key to KEYFILE (mode 0600, never overwritten) and prints the public key: a\n"
                 "release key's goes to launchers built before the root of trust (AUTOPATCH_PUBLISHER_KEY) and to\n"
                 "patchctl root, a root key's to patchctl root init or rotate-root-keys.");
  keygen->add_option("KEYFILE", *keyFile, "Secret key file to create")->required();
  keygen->callback([keyFile, &global] { Keygen(*keyFile, global); });

  auto options = std::make_shared<SignOptions>();
  auto* sign = app.add_subcommand("sign", "Sign every file a launcher fetches from a patch server tree");
  sign->footer("Writes release.sig: patchver.ini, patchinfo.pfo, every patch file it lists, the published\n"
               "patcher, download/patchone2.ini and the delta index patchdelta.idx with every delta it names\n"
               "(when present), each with its size and BLAKE2b-256 hash; and release.fresh, which says until\n"
               "when launchers take it (--expires; patchctl refresh extends it). A malformed delta index is refused.\n"
               "Refuses, writing nothing, what launchers would refuse or fail on, one problem a line: a listed\n"
               "name, or the game file it installs, that some player's system cannot hold (a device name, a\n"
               "trailing dot or space, < > : \" | ? *, a control character, a name leaving the tree), two items of\n"
               "a record that Windows takes for one file, such names in the delta index, a listed file missing or\n"
               "reached through a link, a patchver.ini offering a launcher the tree lacks or one carrying another\n"
               "version; a release.sig signed later than the signing time; a signing time more than a day ahead\n"
               "of this clock; and a key the tree's root of trust (root/) does not name. A release interrupted in\n"
               "the tree is finished first.");
  AddSigningOptions(*sign, *options);
  sign->add_option("--channel", options->request.channel, "The launchers' release channel the tree is for")
      ->check(ChannelName())
      ->capture_default_str();
  sign->callback([options, &global] { Sign(*options, global); });

  auto refreshOptions = std::make_shared<SignOptions>();
  auto* refresh = app.add_subcommand("refresh", "Sign a new freshness record (release.fresh) for a signed tree");
  refresh->footer("Launchers refuse a tree whose release.fresh has expired (and try the standby server). refresh\n"
                  "signs a new one for the tree's release.sig, which the same key must have signed, without\n"
                  "publishing anything else: run it more often than --expires on a quiet game (a daily cron job).");
  AddSigningOptions(*refresh, *refreshOptions);
  refresh->callback([refreshOptions, &global] { Refresh(*refreshOptions, global); });

  auto* verify = app.add_subcommand("verify-release", "Check a signed patch server tree before it goes live");
  verify->footer("Lists every problem launchers that hold these keys would have: what sign would refuse, files\n"
                 "that differ from release.sig, a root of trust (root/) that does not hold, a release.fresh that\n"
                 "is missing, for another release.sig or expired. Warns about a signing time in the future and a\n"
                 "release.fresh that expires within a week. A release interrupted in the tree is finished first.");
  auto* publisherKey =
      verify->add_option("--publisher-key", options->publicKey, "The release key launchers are built with");
  verify->add_option("--root-keys", options->rootKeys, "The root keys launchers are built with (KEY,KEY,...)")
      ->excludes(publisherKey);
  verify->add_option("--root-threshold", options->rootThreshold, "How many of --root-keys sign a root (default 1)");
  verify->add_option("--channel", options->request.channel, "The launchers' release channel the tree must be for")
      ->check(ChannelName())
      ->capture_default_str();
  verify->add_option("SERVER_TREE", options->server, "The patch server tree")->required();
  verify->callback([options, &global] { VerifyRelease(*options, global); });
}

}  // namespace patchctl
