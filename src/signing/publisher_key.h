// The publisher's key a program checks releases with, from its text (built in, or given on a
// command line). No text checks nothing; a text that is not a key refuses every release, so that
// a damaged key never turns into "nothing is checked".
#pragma once

#include <string_view>

#include "signing/release_manifest.h"

namespace signing {

class PublisherKey {
 public:
  PublisherKey() = default;  // no key: releases are not checked
  explicit PublisherKey(const PublicKey& key) : kind_(Kind::kKey), key_(key) {}
  static PublisherKey FromText(std::string_view text);

  bool Checks() const { return kind_ != Kind::kNone; }    // a key, or a text that is not one
  bool IsMalformed() const { return kind_ == Kind::kMalformed; }
  const PublicKey* Key() const { return kind_ == Kind::kKey ? &key_ : nullptr; }

 private:
  enum class Kind { kNone, kKey, kMalformed };
  Kind kind_ = Kind::kNone;
  PublicKey key_{};
};

}  // namespace signing
