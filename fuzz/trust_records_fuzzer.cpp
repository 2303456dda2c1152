// The records of the root of trust a launcher reads: root/N.root and release.fresh from the patch
// server, release.trust from the game folder. Each is refused or read into a record that writes
// back to the very same bytes (one spelling each); a root body signed again counts its signer
// once; a signed freshness body is never refused for its signature.
#include <sodium.h>

#include <array>

#include "engine/trust_state.h"
#include "fuzz_support.h"
#include "signing/freshness_record.h"
#include "signing/root_record.h"

namespace {

struct Keys {
  signing::PublicKey publicKey{};
  signing::SecretKey secretKey{};
  Keys() {
    fuzz::Check(sodium_init() >= 0, "libsodium does not start");
    const unsigned char seed[crypto_sign_SEEDBYTES] = {9};
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed);
  }
};

void CheckRoot(std::string_view input, const Keys& keys) {
  if (const auto root = signing::ParseRootRecord(input)) {
    fuzz::Check(signing::RootBody(root->record) == root->body, "a root record's body reads back spelled otherwise");
    fuzz::Check(signing::CountSigners(*root, root->record.rootKeys) <= root->signatures.size(),
                "a root record counts more signers than it has signatures");
  }
  const auto body = signing::ParseRootBody(input);
  if (!body) return;
  fuzz::Check(signing::RootBody(*body) == input, "a root body reads back spelled otherwise");
  const std::array<signing::SecretKey, 1> signers{keys.secretKey};
  const auto signedRoot = signing::ParseRootRecord(signing::SignRootRecord(*body, signers));
  fuzz::Check(signedRoot && signedRoot->record == *body, "a root body signed again does not read back");
  const std::array<signing::PublicKey, 1> counted{keys.publicKey};
  fuzz::Check(signing::CountSigners(*signedRoot, counted) == 1, "a root body signed again does not count its signer");
}

void CheckFreshness(std::string_view input, const Keys& keys) {
  signing::Freshness freshness;
  signing::VerifyFreshness(input, keys.publicKey, freshness);
  std::string body(input);
  if (body.empty() || body.back() != '\n') body += '\n';
  const std::string text = signing::WithSignature(body, keys.secretKey);
  const signing::RecordCheck check = signing::VerifyFreshness(text, keys.publicKey, freshness);
  fuzz::Check(check != signing::RecordCheck::kBadSignature,
              "a correctly signed freshness body is refused for its signature");
  if (check != signing::RecordCheck::kValid) return;
  fuzz::Check(signing::SignFreshness(freshness, keys.secretKey) == text,
              "a freshness record reads back spelled otherwise");
}

void CheckTrustState(std::string_view input) {
  const auto state = engine::ParseTrustState(input);
  if (!state) return;
  const auto again = engine::ParseTrustState(engine::FormatTrustState(*state));
  fuzz::Check(again && *again == *state, "a trust state written again reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Keys keys;
  const std::string_view input = fuzz::Bytes(data, size);
  CheckRoot(input, keys);
  CheckFreshness(input, keys);
  CheckTrustState(input);
  return 0;
}
