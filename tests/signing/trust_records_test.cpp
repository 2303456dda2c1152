// The records of the root of trust and the rules on them: root records and freshness records
// parsed strictly, which root a launcher may move to, and the times of a record against a clock.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "signing/freshness_record.h"
#include "signing/root_record.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

namespace signing {
namespace {

// Each object holds its own fresh pair; a failed generation is recorded as a test failure, but the
// object is still built.
struct KeyPair {
  PublicKey publicKey{};
  SecretKey secretKey{};
  KeyPair() { EXPECT_TRUE(GenerateKeyPair(publicKey, secretKey)); }
};

// Works on a copy and replaces only the first occurrence; when from is absent, the expectation
// names it in the failure.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// With kNow 1800000000 and kSkew 3600, a record signed at 1800003600 is current and one a second
// later is from the future, while an expiry at 1799996400 still counts and one at 1799996399 is
// expired. When a record is both ahead and expired, the future verdict is the one returned.
TEST(TrustTimes, ARecordIsJudgedAgainstTheClockWithTheAllowanceEitherWay) {
  constexpr std::int64_t kNow = 1800000000;
  constexpr std::int64_t kSkew = 3600;
  const struct {
    const char* what;
    std::int64_t signedAt;
    std::optional<std::int64_t> expires;
    TimeVerdict verdict;
  } cases[] = {
      {"signed now", kNow, kNow + 10, TimeVerdict::kCurrent},
      {"ahead by the allowance", kNow + kSkew, std::nullopt, TimeVerdict::kCurrent},
      {"ahead by more", kNow + kSkew + 1, std::nullopt, TimeVerdict::kFromFuture},
      {"the year 2100", 4102444800, std::nullopt, TimeVerdict::kFromFuture},
      {"ahead and expired: the future wins", kNow + kSkew + 1, kNow - kSkew - 1, TimeVerdict::kFromFuture},
      {"expired within the allowance", kNow - 100, kNow - kSkew, TimeVerdict::kCurrent},
      {"expired beyond it", kNow - 100, kNow - kSkew - 1, TimeVerdict::kExpired},
      {"never expires", 1, std::nullopt, TimeVerdict::kCurrent},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeTime(c.signedAt, c.expires, kNow, kSkew), c.verdict) << c.what;
  }
}

// Root version N+1 must be signed by a threshold of version N's root keys and of its own.
TEST(RootChain, ARootMovesOnlyToTheNextVersionSignedByEnoughOldAndNewKeys) {
  const KeyPair a, b, c, d;
  // Fields run version, signed-at, threshold, root keys, release keys: version 1 needs two of a,
  // b, c, and version 2 makes d its only root key with threshold 1, so it needs two of a, b, c and
  // also d.
  const RootRecord trusted{1, 1000, 2, {a.publicKey, b.publicKey, c.publicKey}, {d.publicKey}};
  RootRecord rotated{2, 2000, 1, {d.publicKey}, {a.publicKey}};
  // Signs with every given key and reads the text back; the dereference takes each parse here to
  // succeed.
  const auto signedBy = [](const RootRecord& record, std::vector<SecretKey> keys) {
    return *ParseRootRecord(SignRootRecord(record, keys));
  };
  RootRecord back = rotated;
  back.version = 1;
  RootRecord skipped = rotated;
  skipped.version = 3;
  // Version 1 and version 3 are refused even with enough keys: only trusted.version + 1, here 2,
  // may follow.
  const struct {
    const char* what;
    SignedRoot next;
    RootVerdict verdict;
  } cases[] = {
      {"two old keys and the new one", signedBy(rotated, {a.secretKey, c.secretKey, d.secretKey}),
       RootVerdict::kTrusted},
      {"one old key", signedBy(rotated, {a.secretKey, d.secretKey}), RootVerdict::kTooFewPrevious},
      {"old keys without the new one", signedBy(rotated, {a.secretKey, b.secretKey}), RootVerdict::kTooFewOwn},
      {"an older version", signedBy(back, {a.secretKey, b.secretKey, d.secretKey}), RootVerdict::kOtherVersion},
      {"a version skipped", signedBy(skipped, {a.secretKey, b.secretKey, d.secretKey}), RootVerdict::kOtherVersion},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeNextRoot(trusted, c.next), c.verdict) << c.what;

  // A signature over other bytes counts for nothing.
  SignedRoot forged = signedBy(rotated, {a.secretKey, b.secretKey, d.secretKey});
  // Only the body text changes while the parsed record still says 2000, so signatures are checked
  // over the body bytes; with all of them failing, the verdict names the previous keys.
  forged.body = Replaced(forged.body, "signed-at 2000", "signed-at 2001");
  EXPECT_EQ(JudgeNextRoot(trusted, forged), RootVerdict::kTooFewPrevious);
}

TEST(RootChain, ALauncherWithoutARootStartsFromOneItsBuiltInKeysSigned) {
  const KeyPair a, b, release;
  // The built-in keys a and b, both needed.
  const RootKeys anchor{{a.publicKey, b.publicKey}, 2};
  const RootRecord first{1, 1000, 2, {a.publicKey, b.publicKey}, {release.publicKey}};
  const auto signedBy = [](const RootRecord& record, std::vector<SecretKey> keys) {
    return *ParseRootRecord(SignRootRecord(record, keys));
  };
  // The third argument is the version expected of the first root; asking for 2 refuses this
  // version-1 record.
  EXPECT_EQ(JudgeFirstRoot(anchor, signedBy(first, {a.secretKey, b.secretKey}), 1), RootVerdict::kTrusted);
  EXPECT_EQ(JudgeFirstRoot(anchor, signedBy(first, {a.secretKey}), 1), RootVerdict::kNotByAnchor);
  EXPECT_EQ(JudgeFirstRoot(anchor, signedBy(first, {a.secretKey, b.secretKey}), 2), RootVerdict::kOtherVersion);
  // The anchor keys signed it, but its own root key is release, which did not, so a first root
  // must also meet its own threshold.
  const RootRecord weakOwn{1, 1000, 1, {release.publicKey}, {release.publicKey}};
  EXPECT_EQ(JudgeFirstRoot(anchor, signedBy(weakOwn, {a.secretKey, b.secretKey}), 1), RootVerdict::kTooFewOwn);
}

TEST(RootRecordText, OnlyTheExactFormatParses) {
  const KeyPair a, b, release;
  const RootRecord record{3, 1000, 1, {a.publicKey, b.publicKey}, {release.publicKey}};
  // Signed by a alone, meeting threshold 1; the parsed body must equal RootBody, the bytes the
  // signatures cover.
  const std::string text = SignRootRecord(record, std::vector<SecretKey>{a.secretKey});
  const auto read = ParseRootRecord(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->record, record);
  EXPECT_EQ(read->body, RootBody(record));
  EXPECT_EQ(RootRecordName(3), "root/3.root");

  const std::string rootA = "root-key " + KeyText(a.publicKey) + "\n";
  // From the first signature line to the end, here the single line a signed; appending it names
  // signer a twice.
  const std::string signature = text.substr(text.find("signature "));
  // Threshold 3 fails because only two root keys are listed, and "version 03" because a number has
  // one spelling.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"version 0", Replaced(text, "version 3", "version 0")},
      {"threshold 0", Replaced(text, "threshold 1", "threshold 0")},
      {"threshold above the keys", Replaced(text, "threshold 1", "threshold 3")},
      {"a root key twice", Replaced(text, rootA, rootA + rootA)},
      {"no release key", Replaced(text, "release-key " + KeyText(release.publicKey) + "\n", "")},
      {"no signature", text.substr(0, text.find("signature "))},
      {"a signer twice", text + signature},
      {"a line after the signatures", text + "version 4\n"},
      {"a leading zero", Replaced(text, "version 3", "version 03")},
      {"no final newline", text.substr(0, text.size() - 1)},
      {"another header", Replaced(text, "autopatch-root 1", "autopatch-root 2")},
  };
  for (const auto& [what, variant] : bad) EXPECT_FALSE(ParseRootRecord(variant)) << what;
}

TEST(FreshnessText, ARecordReadsBackWithItsKeyAndOnlyInItsFormat) {
  const KeyPair key, other;
  const Freshness freshness{1000, 2000, DigestOfBytes("release.sig")};
  const std::string text = SignFreshness(freshness, key.secretKey);
  Freshness read;
  ASSERT_EQ(VerifyFreshness(text, key.publicKey, read), RecordCheck::kValid);
  EXPECT_EQ(read, freshness);
  EXPECT_EQ(VerifyFreshness(text, other.publicKey, read), RecordCheck::kBadSignature);
  // A signed line changed without re-signing fails on the signature, not on the format.
  EXPECT_EQ(VerifyFreshness(Replaced(text, "expires 2000", "expires 2001"), key.publicKey, read),
            RecordCheck::kBadSignature);

  // Re-signs an edited body with the same key, so the signature holds and only format rules can
  // refuse, hence kMalformed rather than kBadSignature.
  const auto resigned = [&](const std::string& from, const std::string& to) {
    const std::string body = Replaced(text.substr(0, text.find("signature ")), from, to);
    return WithSignature(body, key.secretKey);
  };
  // An expiry equal to signed-at is refused, so a record must expire strictly after its signing;
  // the last case signs a record padded by kMaxFreshnessBytes more bytes.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"expires at its signing", resigned("expires 2000", "expires 1000")},
      {"expires before it", resigned("expires 2000", "expires 999")},
      {"a short digest", resigned("release " + DigestToHex(freshness.release), "release 00")},
      {"a line more", resigned("expires 2000\n", "expires 2000\nversion 1\n")},
      {"fields in another order", resigned("signed-at 1000\nexpires 2000", "expires 2000\nsigned-at 1000")},
      {"longer than a record", WithSignature(text + std::string(kMaxFreshnessBytes, '#'), key.secretKey)},
  };
  for (const auto& [what, variant] : bad)
    EXPECT_EQ(VerifyFreshness(variant, key.publicKey, read), RecordCheck::kMalformed) << what;
}

// What a key made the install remember goes with the key.
TEST(AcceptedTimesTest, TimesRiseUnderTheirKeyAndGoWithIt) {
  const KeyPair leaked, next;
  AcceptedTimes times;
  // Each of the two numbers rises on its own to the largest given under the key: 4102444800 stays
  // from the first call, 300 comes from the second.
  times.Raise(leaked.publicKey, {4102444800, 100});
  times.Raise(leaked.publicKey, {2000, 300});
  times.Raise(next.publicKey, {1500, 0});
  EXPECT_EQ(times.Of(leaked.publicKey), (AcceptedTime{4102444800, 300}));
  const std::array<PublicKey, 1> kept{next.publicKey};
  // Every key not listed is dropped; a dropped key then reads as a default AcceptedTime, its
  // far-future time gone.
  times.KeepOnly(kept);
  EXPECT_EQ(times.Of(leaked.publicKey), AcceptedTime{});
  EXPECT_EQ(times.Of(next.publicKey), (AcceptedTime{1500, 0}));
}

TEST(TrustAnchorTest, BuiltInKeysAreKeysOrRefuseEverything) {
  const KeyPair a, b;
  const std::string keys = KeyText(a.publicKey) + "," + KeyText(b.publicKey);
  // Arguments are the release key, the comma-separated root keys and the threshold; all three
  // empty gives an anchor that checks nothing.
  const auto anchor = TrustAnchor::FromTexts("", keys, "2");
  ASSERT_TRUE(anchor.Root());
  EXPECT_EQ(anchor.Root()->threshold, 2u);
  EXPECT_FALSE(TrustAnchor::FromTexts("", "", "").Checks());
  EXPECT_TRUE(TrustAnchor::FromTexts(KeyText(a.publicKey), "", "").ReleaseKey());
  // A root list is malformed with a threshold above its count, zero or missing, with a trailing
  // comma or space, or with one key twice.
  for (const auto& [list, threshold] :
       std::vector<std::pair<std::string, std::string>>{{keys, "3"},
                                                        {keys, "0"},
                                                        {keys, ""},
                                                        {keys + ",", "1"},
                                                        {KeyText(a.publicKey) + "," + KeyText(a.publicKey), "1"},
                                                        {keys + " ", "1"}}) {
    EXPECT_TRUE(TrustAnchor::FromTexts("", list, threshold).IsMalformed()) << list << " / " << threshold;
  }
}

}  // namespace
}  // namespace signing
