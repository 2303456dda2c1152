/*
 * FromText maps empty text to no key, a parsable key to that key, and any other text to malformed.
 */
#include "signing/publisher_key.h"

namespace signing {

PublisherKey PublisherKey::FromText(std::string_view text) {
  if (text.empty()) return {};
  PublisherKey result;
  const auto key = ParsePublicKey(text);
  result.kind_ = key ? Kind::kKey : Kind::kMalformed;
  if (key) result.key_ = *key;
  return result;
}

}  // namespace signing
