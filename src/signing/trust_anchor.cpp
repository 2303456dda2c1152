/*
 * Turns the key texts a program was built with into a TrustAnchor. Key lists are split on commas
 * with repeats refused, and the threshold is bounded by the list's length. FromTexts prefers root
 * keys, checks nothing only when both texts are empty, and gives Malformed for any text given that
 * does not parse.
 */
#include "signing/trust_anchor.h"

#include <algorithm>

namespace signing {

std::optional<std::vector<PublicKey>> ParseKeyList(std::string_view text) {
  std::vector<PublicKey> keys;
  while (true) {
    const std::size_t comma = text.find(',');
    const auto key = ParsePublicKey(text.substr(0, comma));
    // An empty field, as from an empty text or a trailing comma, goes to ParsePublicKey like any
    // other; a key already taken refuses the whole list.
    if (!key || std::find(keys.begin(), keys.end(), *key) != keys.end()) return std::nullopt;
    keys.push_back(*key);
    if (comma == std::string_view::npos) return keys;
    text.remove_prefix(comma + 1);
  }
}

std::string KeyListText(const std::vector<PublicKey>& keys) {
  std::string text;
  for (const PublicKey& key : keys) text += (text.empty() ? "" : ",") + KeyText(key);
  return text;
}

std::optional<RootKeys> ParseRootKeys(std::string_view keys, std::string_view threshold) {
  auto list = ParseKeyList(keys);
  // The list's size is the largest threshold ParseDecimal accepts; for example "A,B,C" takes "1"
  // to "3" and refuses "4". Zero passes that bound and is refused on the next line.
  const auto count = ParseDecimal(threshold, list ? list->size() : 0);
  if (!list || !count || *count == 0) return std::nullopt;
  return RootKeys{std::move(*list), static_cast<std::uint32_t>(*count)};
}

TrustAnchor TrustAnchor::ReleaseKey(const PublicKey& key) {
  TrustAnchor anchor;
  anchor.kind_ = Kind::kReleaseKey;
  anchor.releaseKey_ = key;
  return anchor;
}

TrustAnchor TrustAnchor::Root(RootKeys root) {
  TrustAnchor anchor;
  anchor.kind_ = Kind::kRoot;
  anchor.root_ = std::move(root);
  return anchor;
}

TrustAnchor TrustAnchor::Malformed() {
  TrustAnchor anchor;
  anchor.kind_ = Kind::kMalformed;
  return anchor;
}

TrustAnchor TrustAnchor::FromTexts(std::string_view publisherKey, std::string_view rootKeys,
                                   std::string_view threshold) {
  // A nonempty root key text decides alone: if it fails to parse, the anchor is Malformed even
  // when a valid publisher key is also given.
  if (!rootKeys.empty()) {
    auto root = ParseRootKeys(rootKeys, threshold);
    return root ? Root(std::move(*root)) : Malformed();
  }
  if (publisherKey.empty()) return {};
  const auto key = ParsePublicKey(publisherKey);
  return key ? ReleaseKey(*key) : Malformed();
}

}  // namespace signing
