#include "publisher/publish_order.h"

#include <array>

namespace publisher {
namespace {

// The small files launchers fetch by name at the tree's root, in the order they are put in place.
constexpr std::array<std::string_view, 6> kLists = {
    "patchone2.ini",   // the region list
    "patchver.ini",    // the launcher on offer
    "patchdelta.idx",  // the deltas of the items patchinfo.pfo names
    "patchinfo.pfo",   // the records of every version
    "release.sig",     // the signed manifest of all of them
    "release.fresh",   // until when launchers take that manifest
};

// Folders of the content store whose files are per-version install records.
constexpr std::array<std::string_view, 1> kRecordFolders = {"store/records/"};

}  // namespace

PublishStep StepOf(std::string_view name) {
  for (std::string_view list : kLists)
    if (name == list) return PublishStep::kLists;
  for (std::string_view folder : kRecordFolders)
    if (name.starts_with(folder)) return PublishStep::kInstallRecords;
  return PublishStep::kNewFiles;
}

int ListRank(std::string_view name) {
  for (std::size_t i = 0; i < kLists.size(); ++i)
    if (name == kLists[i]) return static_cast<int>(i);
  return -1;
}

bool HasListCopy(std::string_view name) { return ListRank(name) >= 0 && name != "release.fresh"; }

// A release's staging folder (left by an interrupted release) and any other name the tree holds
// at its root behind a dot.
bool IsLocalOnly(std::string_view name) { return name.starts_with("."); }

}  // namespace publisher
