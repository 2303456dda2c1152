// patchctl keygen, sign and verify-release: the publisher's key pair, the signed manifest
// (release.sig) of every file a launcher fetches from a patch server tree, and the check of a
// tree before it goes live; the publisher library does the work, this file reads the command line
// and prints.
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/tree_signing.h"
#include "publisher_output.h"
#include "signing/release_manifest.h"

namespace patchctl {
namespace {

struct SignOptions {
  std::string keyFile, server, publicKey;
  std::string channel = signing::kLiveChannel;
};

// ValueOrFail unwraps the result of MakeKeyPair. In text mode the public key is printed alone on
// one line. With --json it is printed together with the key file path.
void Keygen(const std::string& keyFile, const GlobalOptions& global) {
  const std::string publicKey = ValueOrFail(publisher::MakeKeyPair(keyFile));
  if (global.json) PrintJson({{"keyFile", keyFile}, {"publicKey", publicKey}});
  else PrintLine(publicKey);
}

void Sign(const SignOptions& options, const GlobalOptions& global) {
  // The server path goes from UTF-8 to a platform path and back again. The label passed to
  // PublisherOutput and the printed target are therefore the path as the platform spells it.
  const platform::Path root = platform::PathFromUtf8(options.server);
  PublisherOutput output(platform::PathToUtf8(root), false);
  const publisher::SignedTree signedTree =
      ValueOrFail(publisher::SignServerTree(options.keyFile, root, options.channel, output));
  // This is a reference into signedTree, which lives until the end of Sign, so the reference stays
  // valid for the printing below.
  const signing::Manifest& manifest = signedTree.manifest;
  const std::string target = platform::PathToUtf8(signedTree.manifestFile);
  if (global.json) {
    PrintJson({{"manifest", target},
               {"files", manifest.files.size()},
               {"signedAt", manifest.signedAt},
               {"channel", manifest.channel},
               {"publicKey", signedTree.publicKey}});
  } else {
    // For example, a manifest with 12 files prints "signed 12 files for the channel <channel> into
    // <path of release.sig>".
    PrintLine("signed " + std::to_string(manifest.files.size()) + " files for the channel " + manifest.channel +
              " into " + target);
  }
}

void VerifyRelease(const SignOptions& options, const GlobalOptions& global) {
  const platform::Path root = platform::PathFromUtf8(options.server);
  PublisherOutput output(platform::PathToUtf8(root), false);
  // VerifyServerTree returns the list of problems. A failure to run the check at all ends through
  // ValueOrFail instead.
  const std::vector<std::string> problems =
      ValueOrFail(publisher::VerifyServerTree(root, options.publicKey, options.channel, output));
  if (global.json) PrintJson({{"ok", problems.empty()}, {"problems", problems}});
  else for (const std::string& problem : problems) PrintLine(problem);
  // The problems are printed before this throw, so the caller sees each one. For example, 3
  // problems print 3 lines and then fail with "the release does not verify (3 problems)".
  if (!problems.empty()) throw CommandError("the release does not verify (" + std::to_string(problems.size()) + " problems)");
  // This line is reached only when the list is empty. In JSON mode the "ok" field already says so.
  if (!global.json) PrintLine("ok: every file a launcher fetches is signed and unchanged");
}

}  // namespace

// The validator is a function-local static, so every --channel option that checks with ChannelName
// shares one validator. The lambda returns an empty string to accept a name, or the error text to
// reject it.
const CLI::Validator& ChannelName() {
  static const CLI::Validator validator(
      [](const std::string& name) {
        return signing::IsValidChannel(name) ? std::string()
                                             : "not a channel name (1 to 32 of a-z, 0-9, '.', '_' and '-'): " + name;
      },
      "CHANNEL");
  return validator;
}

void AddSignCommands(CLI::App& app, const GlobalOptions& global) {
  // The key file string is held by shared_ptr because CLI11 stores a reference to it. The
  // callback's copy of the pointer keeps it alive after AddSignCommands returns. global is
  // captured by reference, so it must outlive the parse.
  auto keyFile = std::make_shared<std::string>();
  auto* keygen = app.add_subcommand("keygen", "Make the publisher's Ed25519 key pair");
  keygen->footer("Writes the secret key to KEYFILE (mode 0600, never overwritten) and prints the public key,\n"
                 "which launchers are built with (AUTOPATCH_PUBLISHER_KEY) and patchctl update takes.");
  keygen->add_option("KEYFILE", *keyFile, "Secret key file to create")->required();
  keygen->callback([keyFile, &global] { Keygen(*keyFile, global); });

  // sign and verify-release bind their --channel and SERVER_TREE to the same fields of this single
  // object.
  auto options = std::make_shared<SignOptions>();
  auto* sign = app.add_subcommand("sign", "Sign every file a launcher fetches from a patch server tree");
  sign->footer("Writes release.sig: patchver.ini, patchinfo.pfo, every patch file it lists, the published\n"
               "patcher, download/patchone2.ini and the delta index patchdelta.idx with every delta it names\n"
               "(when present), each with its size and BLAKE2b-256 hash. A malformed delta index is refused.\n"
               "Refuses, writing nothing, what launchers would refuse or fail on: a listed name that leaves the\n"
               "tree, holds a control character or appears twice in a record, a listed file that is missing or\n"
               "reached through a link, a patchver.ini offering a launcher the tree lacks or one carrying another\n"
               "version; and a release.sig signed later than this clock. A release interrupted in the tree is\n"
               "finished first.");
  sign->add_option("--key", options->keyFile, "Secret key file made by patchctl keygen")->required();
  sign->add_option("--channel", options->channel, "The launchers' release channel the tree is for")
      ->check(ChannelName())
      ->capture_default_str();
  sign->add_option("SERVER_TREE", options->server, "The patch server tree")->required();
  sign->callback([options, &global] { Sign(*options, global); });

  auto* verify = app.add_subcommand("verify-release", "Check a signed patch server tree before it goes live");
  verify->footer("Lists every problem: what sign would refuse, and files that differ from release.sig. Warns\n"
                 "about a signing time in the future. A release interrupted in the tree is finished first.");
  verify->add_option("--publisher-key", options->publicKey, "The public key patchctl keygen printed")->required();
  verify->add_option("--channel", options->channel, "The launchers' release channel the tree must be for")
      ->check(ChannelName())
      ->capture_default_str();
  verify->add_option("SERVER_TREE", options->server, "The patch server tree")->required();
  verify->callback([options, &global] { VerifyRelease(*options, global); });
}

}  // namespace patchctl
