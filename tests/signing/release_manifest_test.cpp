// The signed release manifest: a signed text verifies with its key only, and the parser refuses
// every text that is not exactly the format, signed or not.
#include <gtest/gtest.h>

#include <sodium.h>

#include <optional>
#include <string>

#include "signing/release_manifest.h"
#include "support/sandbox.h"

namespace signing {
namespace {

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(GenerateKeyPair(public_, secret_)); }
  Manifest Sample() const {
    Manifest manifest;
    manifest.signedAt = 1765574400;
    manifest.version = 16777219;
    manifest.files.push_back({"patchver.ini", 60, Digest{1, 2, 3}});
    manifest.files.push_back({"新/檔案.txt.z", 28, Digest{4, 5, 6}});
    return manifest;
  }
  // Signs a body given as text, for bodies the writer would never produce.
  std::string SignBody(const std::string& body) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                         secret_.data());
    char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
    return body + "signature " + text + "\n";
  }
  PublicKey public_{};
  SecretKey secret_{};
};

TEST_F(ManifestTest, ASignedManifestReadsBackWithItsKeyOnly) {
  const std::string text = SignManifest(Sample(), secret_);
  Manifest read;
  ASSERT_EQ(VerifyManifest(text, public_, read), RecordCheck::kValid);
  EXPECT_EQ(read.signedAt, 1765574400);
  EXPECT_EQ(read.version, 16777219u);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[1].name, "新/檔案.txt.z");
  EXPECT_EQ(read.files[1].hash, (Digest{4, 5, 6}));

  PublicKey other{};
  SecretKey otherSecret{};
  ASSERT_TRUE(GenerateKeyPair(other, otherSecret));
  EXPECT_EQ(VerifyManifest(text, other, read), RecordCheck::kBadSignature);
  EXPECT_TRUE(read.files.empty());
  // One changed byte anywhere in the signed part breaks the signature.
  std::string changed = text;
  changed[text.find("28 ")] = '9';
  EXPECT_EQ(VerifyManifest(changed, public_, read), RecordCheck::kBadSignature);
}

TEST_F(ManifestTest, KeysRoundTripAsBase64AndNothingElseParses) {
  EXPECT_EQ(ParsePublicKey(KeyText(public_)), public_);
  EXPECT_EQ(ParseSecretKey(KeyText(secret_) + "\n"), secret_);
  EXPECT_EQ(PublicKeyOf(secret_), public_);
  const std::string good = KeyText(public_);
  // The same bytes spelled with padding bits set: one spelling each, so records read back as signed.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string padded = good;
  padded[42] = alphabet[alphabet.find(good[42]) ^ 1];
  for (const std::string& bad : {std::string(), good.substr(1), good + "A", " " + good, good.substr(0, 43) + "!",
                                 KeyText(secret_), padded}) {
    EXPECT_FALSE(ParsePublicKey(bad)) << bad;
  }
}

TEST_F(ManifestTest, SignedTextsThatAreNotTheFormatAreRefused) {
  const std::string hash(64, 'a');
  const std::string head = "autopatch-release-manifest 1\nsigned-at 5\nversion 7\n";
  const char* bodies[] = {
      "autopatch-release-manifest 2\nsigned-at 5\nversion 7\n",
      "signed-at 5\nversion 7\n",
      "autopatch-release-manifest 1\nversion 7\nsigned-at 5\n",
      "autopatch-release-manifest 1\nsigned-at -5\nversion 7\n",
      "autopatch-release-manifest 1\nsigned-at 05\nversion 7\n",
      "autopatch-release-manifest 1\nsigned-at 5\nversion 4294967296\n",
      "autopatch-release-manifest 1\nsigned-at 99999999999999999999\nversion 7\n",
      "autopatch-release-manifest 1\nsigned-at 5 \nversion 7\n",
      "autopatch-release-manifest 1\r\nsigned-at 5\r\nversion 7\r\n",
  };
  const std::string fileLines[] = {
      "file 10 " + hash + "\n",                                  // no name
      "file 10 " + hash.substr(1) + " a\n",                      // short hash
      "file 10 " + std::string(64, 'A') + " a\n",                // upper-case hex
      "file -1 " + hash + " a\n",                                // signed size
      "file 10 " + hash + " a\tb\n",                             // control character
      "file 10 " + hash + " a\x7f\n",                            // control character
      "file 10 " + hash + " a\nfile 11 " + hash + " a\n",        // listed twice
      "files 10 " + hash + " a\n",                               // unknown field
      "file 10 " + hash + " a",                                  // unterminated line
  };
  Manifest read;
  for (const char* body : bodies) {
    EXPECT_EQ(VerifyManifest(SignBody(body), public_, read), RecordCheck::kMalformed) << body;
  }
  for (const std::string& line : fileLines) {
    EXPECT_EQ(VerifyManifest(SignBody(head + line), public_, read), RecordCheck::kMalformed) << line;
  }
  EXPECT_EQ(VerifyManifest(SignBody(head + "file 10 " + hash + " a b\n" + "file 0 " + hash + " \\c\\d\n"),
                           public_, read),
            RecordCheck::kValid);
  EXPECT_EQ(read.files.at(0).name, "a b");
  EXPECT_EQ(read.files.at(1).name, "\\c\\d");  // spelled as patchinfo.pfo spells it
  // Framing of the signature line itself.
  const std::string signed_ = SignBody(head);
  for (const std::string& bad : {signed_.substr(0, signed_.size() - 1), signed_ + "\n", signed_ + "file 1 " + hash + " x\n",
                                 std::string("\n"), std::string()}) {
    EXPECT_NE(VerifyManifest(bad, public_, read), RecordCheck::kValid);
  }
}

// A live manifest is written without a channel line, as before there were channels, so that it
// reads the same to every launcher; any other channel is named after the version.
TEST_F(ManifestTest, TheChannelIsNamedOnlyWhenItIsNotLive) {
  const struct {
    std::string body;  // signed as given
    std::optional<std::string> channel;  // nullopt: refused as malformed
  } cases[] = {
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\n", "live"},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel beta\n", "beta"},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel live\n", "live"},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel Beta\n", std::nullopt},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel \n", std::nullopt},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel " + std::string(33, 'a') + "\n", std::nullopt},
      {"autopatch-release-manifest 1\nsigned-at 5\nchannel beta\nversion 7\n", std::nullopt},
      {"autopatch-release-manifest 1\nsigned-at 5\nversion 7\nchannel beta\nchannel beta\n", std::nullopt},
  };
  for (const auto& c : cases) {
    Manifest read;
    const RecordCheck check = VerifyManifest(SignBody(c.body), public_, read);
    EXPECT_EQ(check, c.channel ? RecordCheck::kValid : RecordCheck::kMalformed) << c.body;
    if (c.channel) {
      EXPECT_EQ(read.channel, *c.channel) << c.body;
    }
  }
  Manifest beta = Sample();
  beta.channel = "beta";
  const std::string betaText = SignManifest(beta, secret_);
  EXPECT_NE(betaText.find("\nversion 16777219\nchannel beta\nfile "), std::string::npos) << betaText;
  EXPECT_EQ(SignManifest(Sample(), secret_).find("channel"), std::string::npos);
}

TEST(FileDigestTest, AFileMatchesOnlyItsOwnSizeAndHash) {
  testsupport::TempDir temp;
  const auto path = temp.Write("a.bin", std::string(3 << 20, 'x'));  // several read chunks
  const auto digest = DigestFile(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size, 3u << 20);
  Manifest manifest;
  manifest.files.push_back({"a.bin", digest->size, digest->hash});
  EXPECT_TRUE(FileMatches(manifest, "a.bin", path));
  EXPECT_FALSE(FileMatches(manifest, "b.bin", path));  // not listed
  temp.Write("a.bin", std::string(3 << 20, 'y'));     // same size, other bytes
  EXPECT_FALSE(FileMatches(manifest, "a.bin", path));
  EXPECT_FALSE(FileMatches(manifest, "a.bin", temp.path() / "missing"));
}

}  // namespace
}  // namespace signing
