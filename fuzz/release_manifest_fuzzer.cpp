// release.sig from the patch server: refused unless signed; a signed body of any bytes is either
// refused as malformed or parsed into a manifest that signs and verifies back to the same.
#include <sodium.h>

#include "fuzz_support.h"
#include "signing/release_manifest.h"

namespace {

struct Keys {
  signing::PublicKey publicKey{};
  signing::SecretKey secretKey{};
  Keys() {
    fuzz::Check(sodium_init() >= 0, "libsodium does not start");
    // A fixed seed gives the same key pair on every run, so results repeat for a given input.
    const unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed);
  }
};

// The body with the signature line the publisher's key gives it.
std::string Signed(std::string body, const Keys& keys) {
  // The body is made to end in a newline, so the signature line starts on a line of its own; an
  // empty input becomes a single newline.
  if (body.empty() || body.back() != '\n') body += '\n';
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       keys.secretKey.data());
  // Sized by libsodium for the Base64 text plus its terminating NUL, which sodium_bin2base64
  // writes, so text can be appended as a C string.
  char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
  return body + "signature " + text + "\n";
}

bool SameManifest(const signing::Manifest& a, const signing::Manifest& b) {
  if (a.signedAt != b.signedAt || a.version != b.version || a.files.size() != b.files.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].name != b.files[i].name || a.files[i].size != b.files[i].size || a.files[i].hash != b.files[i].hash) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so libsodium starts and the keys are derived once per process, not once per input.
  static const Keys keys;
  const std::string_view input = fuzz::Bytes(data, size);
  signing::Manifest manifest;
  // The raw input goes through the verifier unsigned; it only has to return, and its result is
  // dropped.
  signing::VerifyManifest(input, keys.publicKey, manifest);

  const std::string text = Signed(std::string(input), keys);
  const signing::RecordCheck check = signing::VerifyManifest(text, keys.publicKey, manifest);
  fuzz::Check(check != signing::RecordCheck::kBadSignature, "a correctly signed body is refused for its signature");
  // Only bodies parsed as valid go on to be signed again and compared field by field with
  // SameManifest.
  if (check != signing::RecordCheck::kValid) return 0;
  const std::string again = signing::SignManifest(manifest, keys.secretKey);
  signing::Manifest reread;
  fuzz::Check(signing::VerifyManifest(again, keys.publicKey, reread) == signing::RecordCheck::kValid,
              "a manifest signed again does not verify");
  fuzz::Check(SameManifest(manifest, reread), "a manifest signed again reads back different");
  return 0;
}
