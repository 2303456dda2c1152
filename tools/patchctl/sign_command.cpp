// patchctl keygen, sign and verify-release: the publisher's key pair, the signed manifest
// (release.sig) of every file a launcher fetches from a patch server tree, and the check of a
// tree before it goes live.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "delta/delta_index.h"
#include "engine/patch_info.h"
#include "output.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "release_checks.h"
#include "release_staging.h"
#include "signing/release_manifest.h"

namespace patchctl {
namespace {

constexpr const char* kRegionListName = "download/patchone2.ini";

struct TreeFiles {
  std::vector<std::string> names;  // as a launcher fetches them, UTF-8, each once
  std::uint32_t version = 0;       // the newest version patchinfo.pfo lists
  std::vector<std::string> problems;  // what a launcher would refuse or fail on
};

void AddName(TreeFiles& files, const std::string& name) {
  if (std::find(files.names.begin(), files.names.end(), name) == files.names.end()) files.names.push_back(name);
}

// The published patcher named by patchver.ini, when the tree holds it.
void AddPatcher(const TreeLookup& where, TreeFiles& files) {
  const std::u16string name =
      platform::GetProfileString(u"PatExeName", u"PatExeVer", u"", where("patchver.ini"), 2048);
  if (!name.empty() && engine::IsSafeItemName(Utf8(name)) &&
      platform::KindOf(where(Utf8(name))) != platform::EntryKind::kMissing) {
    AddName(files, Utf8(name));
  }
}

// The delta index and every delta it names, when the tree has one: a launcher with the key uses
// no delta the manifest does not cover. A malformed index is not signed.
void AddDeltas(const TreeLookup& where, TreeFiles& files) {
  const platform::Path file = where(delta::kIndexName);
  if (platform::KindOf(file) == platform::EntryKind::kMissing) return;
  const auto text = platform::ReadWholeFile(file);
  const delta::IndexParse parsed = text ? delta::ParseDeltaIndex(*text) : delta::IndexParse{};
  if (!text || !parsed.ok()) {
    files.problems.push_back(std::string(delta::kIndexName) + ": " + (text ? parsed.error : "cannot be read"));
    return;
  }
  AddName(files, delta::kIndexName);
  for (const delta::IndexDelta& entry : parsed.index.deltas) AddName(files, entry.deltaName);
}

// Every file a launcher fetches from the tree, and what is wrong with it. Throws CommandError
// when patchver.ini or patchinfo.pfo is missing or damaged.
TreeFiles FilesToSign(const platform::Path& root, const TreeLookup& where) {
  TreeFiles files;
  for (const char* name : {"patchver.ini", "patchinfo.pfo"}) {
    if (platform::KindOf(where(name)) == platform::EntryKind::kMissing) {
      throw CommandError(platform::PathToUtf8(root / platform::PathFromUtf8(name)) + ": missing");
    }
    AddName(files, name);
  }
  engine::PatchInfoFile info;
  if (info.Load(where("patchinfo.pfo")) != engine::PatchInfoFile::LoadResult::kComplete) {
    throw CommandError(platform::PathToUtf8(root / "patchinfo.pfo") + ": damaged");
  }
  files.problems = RecordProblems(info);
  for (const auto& record : info.records) {
    files.version = std::max(files.version, record->version);
    for (const auto& item : record->items) {
      if (item->size > 0 && engine::IsSafeItemName(item->name)) AddName(files, platform::AnsiToUtf8(item->name));
    }
  }
  AddPatcher(where, files);
  if (platform::FileExists(where(kRegionListName))) AddName(files, kRegionListName);
  AddDeltas(where, files);
  for (std::string& problem : PatcherProblems(where)) files.problems.push_back(std::move(problem));
  for (std::string& problem : ServedFileProblems(root, files.names, where)) files.problems.push_back(std::move(problem));
  return files;
}

TreeLookup ServedFiles(const platform::Path& root) {
  return [root](const std::string& name) { return ServedPath(root, name); };
}

std::string ProblemList(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// The signing time of the tree's release.sig when this key signed it.
std::optional<std::int64_t> SignedAt(const platform::Path& root, const signing::PublicKey& key) {
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  signing::Manifest manifest;
  if (!text || signing::VerifyManifest(*text, key, manifest) != signing::ManifestCheck::kValid) return std::nullopt;
  return manifest.signedAt;
}

// Launchers accept only manifests signed later than the one they last accepted: a clock gone
// backwards would make a new release look older than the one it replaces.
void CheckClock(const platform::Path& root, const signing::SecretKey& key, std::int64_t now) {
  const auto previous = SignedAt(root, signing::PublicKeyOf(key));
  if (previous && *previous > now) {
    throw CommandError(std::string(signing::kManifestName) + " was signed at " + std::to_string(*previous) +
                       ", later than this clock (" + std::to_string(now) +
                       "): launchers would take the new release for an older one; set the clock right");
  }
}

// Holds the tree for the whole command and first recovers a release interrupted in it.
std::unique_ptr<platform::DirectoryLock> HoldAndRecover(const platform::Path& root) {
  auto lock = HoldServerTree(root);
  const std::string done = RecoverInterruptedRelease(root);
  if (!done.empty()) std::fprintf(stderr, "patchctl: %s: %s\n", platform::PathToUtf8(root).c_str(), done.c_str());
  return lock;
}

signing::SecretKey ReadSecretKey(const std::string& keyFile) {
  const auto text = platform::ReadWholeFile(platform::PathFromUtf8(keyFile));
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
  if (platform::FileExists(platform::PathFromUtf8(keyFile))) {
    throw CommandError(keyFile + ": exists; a key file is never overwritten");
  }
  if (!platform::WriteNewPrivateFile(platform::PathFromUtf8(keyFile), signing::KeyText(secretKey) + "\n")) {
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
  const platform::Path root = platform::PathFromUtf8(options.server);
  const auto held = HoldAndRecover(root);
  const platform::Path target = root / signing::kManifestName;
  if (platform::KindOf(target) == platform::EntryKind::kLink) {
    throw CommandError(platform::PathToUtf8(target) + ": a symbolic link; sign does not write through links");
  }
  signing::Manifest manifest;
  const std::string text = SignTree(root, ServedFiles(root), key, options.channel, manifest);
  if (!platform::WriteFileReplacing(target, text)) throw CommandError(platform::PathToUtf8(target) + ": cannot be written");
  if (global.json) {
    PrintJson({{"manifest", platform::PathToUtf8(target)},
               {"files", manifest.files.size()},
               {"signedAt", manifest.signedAt},
               {"channel", manifest.channel},
               {"publicKey", signing::KeyText(signing::PublicKeyOf(key))}});
  } else {
    PrintLine("signed " + std::to_string(manifest.files.size()) + " files for the channel " + manifest.channel +
              " into " + platform::PathToUtf8(target));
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
  const TreeFiles files = FilesToSign(root, ServedFiles(root));
  std::vector<std::string> problems = files.problems;
  for (const std::string& name : files.names) {
    if (!manifest.Find(name)) problems.push_back(name + ": not in the manifest");
  }
  for (const signing::ManifestFile& file : manifest.files) {
    if (!signing::FileMatches(manifest, file.name, ServedPath(root, file.name))) {
      problems.push_back(file.name + ": differs from the signed size or hash");
    }
  }
  if (manifest.version != files.version) problems.push_back("the manifest names another newest version");
  if (manifest.channel != channel) {
    problems.push_back("signed for the channel " + manifest.channel + ": launchers of " + channel + " refuse it");
  }
  if (manifest.signedAt > static_cast<std::int64_t>(std::time(nullptr))) {
    Warn(std::string(signing::kManifestName) + " carries a signing time in the future (" +
         std::to_string(manifest.signedAt) + "): is this machine's clock or the signer's wrong?");
  }
  return problems;
}

void VerifyRelease(const SignOptions& options, const GlobalOptions& global) {
  const auto held = HoldAndRecover(platform::PathFromUtf8(options.server));
  const std::vector<std::string> problems =
      ReleaseProblems(platform::PathFromUtf8(options.server), ParsePublicKeyArgument(options.publicKey), options.channel);
  if (global.json) PrintJson({{"ok", problems.empty()}, {"problems", problems}});
  else for (const std::string& problem : problems) PrintLine(problem);
  if (!problems.empty()) throw CommandError("the release does not verify (" + std::to_string(problems.size()) + " problems)");
  if (!global.json) PrintLine("ok: every file a launcher fetches is signed and unchanged");
}

}  // namespace

std::string SignTree(const platform::Path& root, const TreeLookup& where, const signing::SecretKey& key,
                     const std::string& channel, signing::Manifest& manifest) {
  const TreeFiles files = FilesToSign(root, where);
  if (!files.problems.empty()) throw CommandError(ProblemList(files.problems) + "; nothing signed");
  manifest = {};
  manifest.signedAt = static_cast<std::int64_t>(std::time(nullptr));
  CheckClock(root, key, manifest.signedAt);
  manifest.version = files.version;
  manifest.channel = channel;
  for (const std::string& name : files.names) {
    const auto digest = signing::DigestFile(where(name));
    if (!digest) {
      throw CommandError(platform::PathToUtf8(root / platform::PathFromUtf8(name)) + ": missing or unreadable; nothing signed");
    }
    manifest.files.push_back({name, digest->size, digest->hash});
  }
  return signing::SignManifest(manifest, key);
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
