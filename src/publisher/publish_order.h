// The order in which a release tree reaches a remote origin so that players never meet half of
// it: the files the small lists name first, then the install records, then the small lists
// themselves, the signed manifest last of all.
#pragma once

#include <string_view>

namespace publisher {

enum class PublishStep {
  kNewFiles,        // patch files, deltas, content-store objects, a new launcher: named by the lists
  kInstallRecords,  // the content store's per-version install records: name objects, named by lists
  kLists,           // the small files launchers read first and that name everything else
};

// The step of a file of the tree, by its name relative to the tree's root ("/" between folders).
PublishStep StepOf(std::string_view name);

// The place of a small list among the lists: the signed manifest, which covers the others, goes
// last, so a player who reads the new manifest finds every file it covers already in place.
int ListRank(std::string_view name);

// Whether a small list also goes up under its hash name (signing::HashCopyName), in the new
// files' step: every list but the freshness record, which nothing names by its hash.
bool HasListCopy(std::string_view name);

// Files of the tree that are the publisher's own bookkeeping and never leave the machine.
bool IsLocalOnly(std::string_view name);

}  // namespace publisher
