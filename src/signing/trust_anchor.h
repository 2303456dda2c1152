// What a program checks releases by, as it was built (or as patchctl update is told): nothing
// (nothing is checked); one release key (launchers built before the root of trust: it cannot be
// replaced); or root keys with a threshold, which find the root of trust on the server and the
// release keys it names. A text that is not a key refuses every release, so that a damaged
// setting never turns into "nothing is checked".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "signing/record_text.h"

namespace signing {

struct RootKeys {
  std::vector<PublicKey> keys;  // each once
  std::uint32_t threshold = 1;  // 1 to keys.size()
};

// "KEY,KEY,..." (base64 keys, no spaces); nullopt when empty, when one is not a key or repeats.
std::optional<std::vector<PublicKey>> ParseKeyList(std::string_view text);
std::string KeyListText(const std::vector<PublicKey>& keys);
// The root keys and threshold as texts; nullopt when they are not a list of keys and a threshold
// from 1 to their number.
std::optional<RootKeys> ParseRootKeys(std::string_view keys, std::string_view threshold);

class TrustAnchor {
 public:
  TrustAnchor() = default;  // checks nothing
  static TrustAnchor ReleaseKey(const PublicKey& key);
  static TrustAnchor Root(RootKeys root);
  static TrustAnchor Malformed();
  // As built: the publisher key text, or the root keys and threshold texts (both empty: nothing
  // is checked). Root keys win when both are given: a program built so has been refused by the
  // configure step already.
  static TrustAnchor FromTexts(std::string_view publisherKey, std::string_view rootKeys, std::string_view threshold);

  bool Checks() const { return kind_ != Kind::kNone; }  // a key, or a text that is not one
  bool IsMalformed() const { return kind_ == Kind::kMalformed; }
  const PublicKey* ReleaseKey() const { return kind_ == Kind::kReleaseKey ? &releaseKey_ : nullptr; }
  const RootKeys* Root() const { return kind_ == Kind::kRoot ? &root_ : nullptr; }

 private:
  enum class Kind { kNone, kReleaseKey, kRoot, kMalformed };
  Kind kind_ = Kind::kNone;
  PublicKey releaseKey_{};
  RootKeys root_;
};

}  // namespace signing
