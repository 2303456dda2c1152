// The whole check of a patch server tree as a launcher makes it: the root of trust walked forward
// from the one the install remembers (or found with the built-in root keys), then release.sig and
// release.fresh judged under the release keys the trusted root names (or the one built-in release
// key of a program that predates the root). Used by a patch session, by the region list fetch and
// by the publisher's check of a tree before it goes live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/release_gate.h"
#include "engine/trust_state.h"
#include "signing/trust_anchor.h"

namespace engine {

// Where the records come from: a patch server, or a tree on disk.
class IRecordSource {
 public:
  enum class Fetched { kText, kAbsent, kFailed };
  virtual ~IRecordSource() = default;
  // The record `name` ("release.sig", "root/3.root", no longer than maxBytes): its text, or that
  // the server has none (it refused it), or that it could not be had.
  virtual Fetched Fetch(std::string_view name, std::size_t maxBytes, std::string& text) = 0;
  // Where the record lies, for messages: its address, or its path.
  virtual std::string Where(std::string_view name) const = 0;
};

struct TrustRules {
  const signing::TrustAnchor& anchor;  // checks something (Checks() is true)
  std::string_view channel;
  std::int64_t now = 0;
  std::int64_t skew = signing::kDefaultClockSkew;
};

struct ServerTrust {
  JudgedRelease release;  // its verdict is the verdict on the tree
  std::string refusal;    // what is wrong, a failure text that `record` follows
  std::string record;     // where the record concerned lies
  // What the install remembers after the walk: the newest trusted root, the times of keys that
  // root no longer names forgotten, a legacy time given to the keys that first vouched for it.
  TrustState state;
  bool stateChanged = false;  // the state differs from the one remembered

  bool Accepted() const { return release.verdict == ReleaseVerdict::kAccepted; }
};

// `remembered` is what the install remembers (its times are the guard against replays).
ServerTrust CheckServer(IRecordSource& source, const TrustRules& rules, const TrustState& remembered);

}  // namespace engine
