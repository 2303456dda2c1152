// The root of trust kept in a folder of root records (TREE/root, or its copy on the publisher's
// offline machine): made once (version 1), rotated a version at a time (new release keys, or new
// root keys and threshold), and checked version by version as launchers walk it. The secret root
// keys are read only here, on the offline machine; the new record is then copied into every tree.
//
// Crash story: a new version is written under a temporary name beside the others (".N.root.tmp",
// which no launcher asks for), flushed, and renamed to N.root only while no N.root exists; a kill
// leaves the chain as it was, plus at most that temporary, which the next run writes afresh. No
// existing version is ever changed or removed. Each function throws nothing and says what
// failed: a refused rotation writes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/outcome.h"
#include "signing/root_record.h"
#include "signing/trust_anchor.h"

namespace publisher {

struct RootWritten {
  platform::Path file;        // the new N.root
  signing::RootRecord record;
};

// Version 1: these root keys and threshold name these release keys; signed by the secret root
// keys in keyFiles (at least the threshold of them). Refused when the folder holds any version.
Outcome<RootWritten> InitRoot(const platform::Path& folder, const signing::RootKeys& root,
                              const std::vector<signing::PublicKey>& releaseKeys,
                              const std::vector<std::string>& keyFiles);

// What the next version changes; what is not given stays as the newest version has it.
struct RootChange {
  std::optional<signing::RootKeys> root;
  std::optional<std::vector<signing::PublicKey>> releaseKeys;
};
// The next version, signed by the secret root keys in keyFiles: refused unless they are a
// threshold of the newest version's root keys and a threshold of the new version's own.
Outcome<RootWritten> RotateRoot(const platform::Path& folder, const RootChange& change,
                                const std::vector<std::string>& keyFiles);

struct RootChain {
  std::vector<signing::RootRecord> versions;  // 1 to the newest, as read
  std::optional<std::uint64_t> start;         // with an anchor: the version launchers built with it start from
  std::vector<std::string> problems;          // what launchers would refuse
};
// Every version from 1 to the newest: each one signed as the next step of the walk requires, and,
// with the keys launchers are built with, that they find a version to start from.
Outcome<RootChain> VerifyRootChain(const platform::Path& folder, const std::optional<signing::RootKeys>& anchor);

// The newest version in the folder, read without its signatures checked; none when the folder
// holds no version (or does not exist). Throws PublishError when a version cannot be read.
std::optional<signing::RootRecord> NewestRoot(const platform::Path& folder);

}  // namespace publisher
