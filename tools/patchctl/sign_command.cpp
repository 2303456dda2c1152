// patchctl keygen, sign and verify-release: the publisher's key pair, the signed manifest
// (release.sig) of every file a launcher fetches from a patch server tree, and the check of a
// tree before it goes live.
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/patch_info.h"
#include "output.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "signing/release_manifest.h"

namespace patchctl {
namespace {

constexpr const char* kRegionListName = "download/patchone2.ini";

struct TreeFiles {
  std::vector<std::string> names;  // UTF-8, "/" separated, each once
  std::uint32_t version = 0;       // the newest version patchinfo.pfo lists
};

void AddName(TreeFiles& files, const std::string& name) {
  if (std::find(files.names.begin(), files.names.end(), name) == files.names.end()) files.names.push_back(name);
}

// The published patcher named by patchver.ini, when the tree holds it.
void AddPatcher(const platform::Path& root, TreeFiles& files) {
  const std::u16string name =
      platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", root / "patchver.ini", 2048);
  if (!name.empty() && platform::FileExists(root / platform::PathFromWide(name))) AddName(files, Utf8(name));
}

// Every file a launcher fetches from the tree. Throws CommandError when one that must be there
// is missing.
TreeFiles FilesToSign(const platform::Path& root) {
  TreeFiles files;
  for (const char* name : {"patchver.ini", "patchinfo.pfo"}) {
    if (!platform::FileExists(root / name)) throw CommandError((root / name).string() + ": missing");
    AddName(files, name);
  }
  engine::PatchInfoFile info;
  if (info.Load(root / "patchinfo.pfo") != engine::PatchInfoFile::LoadResult::kComplete) {
    throw CommandError((root / "patchinfo.pfo").string() + ": damaged");
  }
  for (const auto& record : info.records) {
    files.version = std::max(files.version, record->version);
    for (const auto& item : record->items) {
      if (item->size > 0) AddName(files, platform::AnsiToUtf8(item->name));
    }
  }
  AddPatcher(root, files);
  if (platform::FileExists(root / kRegionListName)) AddName(files, kRegionListName);
  return files;
}

// The file of the tree a launcher gets for a fetched name: the web server joins a leading
// separator to the root.
platform::Path TreePath(const platform::Path& root, std::string_view name) {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return root / platform::Path(name);
}

signing::SecretKey ReadSecretKey(const std::string& keyFile) {
  const auto text = platform::ReadWholeFile(keyFile);
  if (!text) throw CommandError(keyFile + ": cannot be read");
  const auto key = signing::ParseSecretKey(*text);
  if (!key) throw CommandError(keyFile + ": not a secret key made by patchctl keygen");
  return *key;
}

signing::PublicKey ParsePublicKeyArgument(const std::string& text) {
  const auto key = signing::ParsePublicKey(text);
  if (!key) throw CommandError("not a public key (base64 of 32 bytes, as patchctl keygen prints it): " + text);
  return *key;
}

void Keygen(const std::string& keyFile, const GlobalOptions& global) {
  signing::PublicKey publicKey{};
  signing::SecretKey secretKey{};
  if (!signing::GenerateKeyPair(publicKey, secretKey)) throw CommandError("libsodium cannot start");
  if (platform::FileExists(keyFile)) throw CommandError(keyFile + ": exists; a key file is never overwritten");
  if (!platform::WriteNewPrivateFile(keyFile, signing::KeyText(secretKey) + "\n")) {
    throw CommandError(keyFile + ": cannot be created");
  }
  if (global.json) PrintJson({{"keyFile", keyFile}, {"publicKey", signing::KeyText(publicKey)}});
  else PrintLine(signing::KeyText(publicKey));
}

struct SignOptions {
  std::string keyFile, server, publicKey;
  std::string channel = signing::kLiveChannel;
};

void Sign(const SignOptions& options, const GlobalOptions& global) {
  const signing::SecretKey key = ReadSecretKey(options.keyFile);
  const signing::Manifest manifest = SignServerTree(options.server, key, options.channel);
  if (global.json) {
    PrintJson({{"manifest", (platform::Path(options.server) / signing::kManifestName).string()},
               {"files", manifest.files.size()},
               {"signedAt", manifest.signedAt},
               {"channel", manifest.channel},
               {"publicKey", signing::KeyText(signing::PublicKeyOf(key))}});
  } else {
    PrintLine("signed " + std::to_string(manifest.files.size()) + " files for the channel " + manifest.channel +
              " into " + (platform::Path(options.server) / signing::kManifestName).string());
  }
}

// What is wrong with a signed tree; empty when a launcher with the key accepts all of it.
std::vector<std::string> ReleaseProblems(const platform::Path& root, const signing::PublicKey& key,
                                         const std::string& channel) {
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  if (!text) return {std::string(signing::kManifestName) + ": missing"};
  signing::Manifest manifest;
  switch (signing::VerifyManifest(*text, key, manifest)) {
    case signing::ManifestCheck::kMalformed: return {std::string(signing::kManifestName) + ": malformed"};
    case signing::ManifestCheck::kBadSignature:
      return {std::string(signing::kManifestName) + ": not signed by this key"};
    case signing::ManifestCheck::kValid: break;
  }
  std::vector<std::string> problems;
  const TreeFiles files = FilesToSign(root);
  for (const std::string& name : files.names) {
    if (!manifest.Find(name)) problems.push_back(name + ": not in the manifest");
  }
  for (const signing::ManifestFile& file : manifest.files) {
    if (!signing::FileMatches(manifest, file.name, TreePath(root, file.name))) {
      problems.push_back(file.name + ": differs from the signed size or hash");
    }
  }
  if (manifest.version != files.version) problems.push_back("the manifest names another newest version");
  if (manifest.channel != channel) {
    problems.push_back("signed for the channel " + manifest.channel + ": launchers of " + channel + " refuse it");
  }
  return problems;
}

void VerifyRelease(const SignOptions& options, const GlobalOptions& global) {
  const std::vector<std::string> problems =
      ReleaseProblems(options.server, ParsePublicKeyArgument(options.publicKey), options.channel);
  if (global.json) PrintJson({{"ok", problems.empty()}, {"problems", problems}});
  else for (const std::string& problem : problems) PrintLine(problem);
  if (!problems.empty()) throw CommandError("the release does not verify (" + std::to_string(problems.size()) + " problems)");
  if (!global.json) PrintLine("ok: every file a launcher fetches is signed and unchanged");
}

}  // namespace

signing::Manifest SignServerTree(const platform::Path& root, const signing::SecretKey& key,
                                 const std::string& channel) {
  const TreeFiles files = FilesToSign(root);
  signing::Manifest manifest;
  manifest.signedAt = static_cast<std::int64_t>(std::time(nullptr));
  manifest.version = files.version;
  manifest.channel = channel;
  for (const std::string& name : files.names) {
    const platform::Path path = TreePath(root, name);
    const auto digest = signing::DigestFile(path);
    if (!digest) throw CommandError(path.string() + ": missing or unreadable; nothing signed");
    manifest.files.push_back({name, digest->size, digest->hash});
  }
  if (!platform::WriteFileReplacing(root / signing::kManifestName, signing::SignManifest(manifest, key))) {
    throw CommandError((root / signing::kManifestName).string() + ": cannot be written");
  }
  return manifest;
}

signing::SecretKey ReadSigningKey(const std::string& keyFile) { return ReadSecretKey(keyFile); }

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
  auto keyFile = std::make_shared<std::string>();
  auto* keygen = app.add_subcommand("keygen", "Make the publisher's Ed25519 key pair");
  keygen->footer("Writes the secret key to KEYFILE (mode 0600, never overwritten) and prints the public key,\n"
                 "which launchers are built with (AUTOPATCH_PUBLISHER_KEY) and patchctl update takes.");
  keygen->add_option("KEYFILE", *keyFile, "Secret key file to create")->required();
  keygen->callback([keyFile, &global] { Keygen(*keyFile, global); });

  auto options = std::make_shared<SignOptions>();
  auto* sign = app.add_subcommand("sign", "Sign every file a launcher fetches from a patch server tree");
  sign->footer("Writes release.sig: patchver.ini, patchinfo.pfo, every patch file it lists, the published\n"
               "patcher and download/patchone2.ini (when present), each with its size and BLAKE2b-256 hash.");
  sign->add_option("--key", options->keyFile, "Secret key file made by patchctl keygen")->required();
  sign->add_option("--channel", options->channel, "The launchers' release channel the tree is for")
      ->check(ChannelName())
      ->capture_default_str();
  sign->add_option("SERVER_TREE", options->server, "The patch server tree")->required();
  sign->callback([options, &global] { Sign(*options, global); });

  auto* verify = app.add_subcommand("verify-release", "Check a signed patch server tree before it goes live");
  verify->add_option("--publisher-key", options->publicKey, "The public key patchctl keygen printed")->required();
  verify->add_option("--channel", options->channel, "The launchers' release channel the tree must be for")
      ->check(ChannelName())
      ->capture_default_str();
  verify->add_option("SERVER_TREE", options->server, "The patch server tree")->required();
  verify->callback([options, &global] { VerifyRelease(*options, global); });
}

}  // namespace patchctl
