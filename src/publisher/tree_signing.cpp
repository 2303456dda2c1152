#include "publisher/tree_signing.h"

#include <ctime>
#include <optional>

#include "platform/path_text.h"
#include "publisher/key_files.h"
#include "publisher/publish_error.h"
#include "publisher/release_staging.h"
#include "publisher/tree_manifest.h"

namespace publisher {
namespace {

SignedTree Sign(const std::string& keyFile, const platform::Path& root, const std::string& channel,
                IPublisherListener& listener) {
  const signing::SecretKey key = ReadSecretKey(keyFile);
  const auto held = HoldAndRecover(root, listener);
  SignedTree signedTree{root / signing::kManifestName, {}, signing::KeyText(signing::PublicKeyOf(key))};
  const platform::Path& target = signedTree.manifestFile;
  if (platform::KindOf(target) == platform::EntryKind::kLink) {
    throw PublishError(platform::PathToUtf8(target) + ": a symbolic link; sign does not write through links");
  }
  const std::string text = SignTree(root, ServedFiles(root), key, channel, signedTree.manifest);
  if (!platform::WriteFileReplacing(target, text)) throw PublishError(platform::PathToUtf8(target) + ": cannot be written");
  return signedTree;
}

// The manifest of the tree when it is signed by the key; otherwise the problem it is.
std::optional<std::string> ReadManifest(const platform::Path& root, const signing::PublicKey& key,
                                        signing::Manifest& manifest) {
  const std::string name = signing::kManifestName;
  const auto text = platform::ReadWholeFile(root / signing::kManifestName);
  if (!text) return name + ": missing";
  switch (signing::VerifyManifest(*text, key, manifest)) {
    case signing::ManifestCheck::kMalformed: return name + ": malformed";
    case signing::ManifestCheck::kBadSignature: return name + ": not signed by this key";
    case signing::ManifestCheck::kValid: break;
  }
  return std::nullopt;
}

// Files a launcher fetches that the manifest leaves out, and signed files that changed since.
void AddFileProblems(const platform::Path& root, const signing::Manifest& manifest, const TreeFiles& files,
                     std::vector<std::string>& problems) {
  for (const std::string& name : files.names) {
    if (!manifest.Find(name)) problems.push_back(name + ": not in the manifest");
  }
  for (const signing::ManifestFile& file : manifest.files) {
    if (!signing::FileMatches(manifest, file.name, ServedPath(root, file.name))) {
      problems.push_back(file.name + ": differs from the signed size or hash");
    }
  }
}

void WarnOfFutureTime(const signing::Manifest& manifest, IPublisherListener& listener) {
  if (manifest.signedAt <= static_cast<std::int64_t>(std::time(nullptr))) return;
  listener.OnWarning(std::string(signing::kManifestName) + " carries a signing time in the future (" +
                     std::to_string(manifest.signedAt) + "): is this machine's clock or the signer's wrong?");
}

std::vector<std::string> ReleaseProblems(const platform::Path& root, const signing::PublicKey& key,
                                         const std::string& channel, IPublisherListener& listener) {
  signing::Manifest manifest;
  if (const auto notSigned = ReadManifest(root, key, manifest)) return {*notSigned};
  const TreeFiles files = FilesToSign(root, ServedFiles(root));
  std::vector<std::string> problems = files.problems;
  AddFileProblems(root, manifest, files, problems);
  if (manifest.version != files.version) problems.push_back("the manifest names another newest version");
  if (manifest.channel != channel) {
    problems.push_back("signed for the channel " + manifest.channel + ": launchers of " + channel + " refuse it");
  }
  WarnOfFutureTime(manifest, listener);
  return problems;
}

}  // namespace

Outcome<std::string> MakeKeyPair(const std::string& keyFile) {
  return Guarded([&] { return WriteNewKeyPair(keyFile); });
}

Outcome<SignedTree> SignServerTree(const std::string& keyFile, const platform::Path& root, const std::string& channel,
                                   IPublisherListener& listener) {
  return Guarded([&] { return Sign(keyFile, root, channel, listener); });
}

Outcome<std::vector<std::string>> VerifyServerTree(const platform::Path& root, const std::string& publicKeyText,
                                                   const std::string& channel, IPublisherListener& listener) {
  return Guarded([&] {
    const auto held = HoldAndRecover(root, listener);
    return ReleaseProblems(root, ParsePublicKeyText(publicKeyText), channel, listener);
  });
}

}  // namespace publisher
