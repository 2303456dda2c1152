// The staging folder of a release and the journal of its commit. A release's files are made in a
// folder of the served tree that release creates itself; before the first file moves into place a
// journal names every move, so a run killed halfway is finished (or rolled back) by the next
// release, sign or verify-release, and the served tree is never left half old and half new.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/directory_lock.h"
#include "platform/files.h"
#include "publisher/publisher_listener.h"

namespace publisher {

inline constexpr char kStagingFolderName[] = ".release-staging";

// Holds the server tree for this run: one release, sign or verify-release works on a tree at a
// time, so none recovers (or removes) the staging folder of a release still running. Throws
// PublishError when another run holds it; nullptr when the filesystem has no locks.
std::unique_ptr<platform::DirectoryLock> HoldServerTree(const platform::Path& serverRoot);

// Finishes or rolls back a commit that an earlier run left unfinished, and removes the staging
// folder such a run left behind. Returns what was done, for the publisher, or an empty text when
// there was nothing to do. Throws PublishError when the staging name holds something release did
// not make (a link, a file) or a journal it cannot read.
std::string RecoverInterruptedRelease(const platform::Path& serverRoot);

// Both of the above, as every run on a tree starts: holds the tree, then recovers, telling the
// listener what was done. Throws PublishError.
std::unique_ptr<platform::DirectoryLock> HoldAndRecover(const platform::Path& serverRoot, IPublisherListener& listener);

// Throws PublishError when writing `name` into the tree would go through a symbolic link, or when
// something other than a plain file is in its place.
void CheckWritableTarget(const platform::Path& serverRoot, const std::string& name);

class StagedRelease {
 public:
  // Creates the staging folder fresh; throws PublishError when anything is in its place (an
  // interrupted release is recovered first, by RecoverInterruptedRelease).
  explicit StagedRelease(const platform::Path& serverRoot);
  ~StagedRelease();  // removes the staging folder, following no link
  StagedRelease(const StagedRelease&) = delete;
  StagedRelease& operator=(const StagedRelease&) = delete;

  // Where the file `name` ("/" separated) of the tree is made; its folders are created.
  platform::Path PathOf(const std::string& name);
  void Forget(const std::string& name);  // a staged file that is not published after all
  // Stages a small file whole (patchinfo.pfo, patchver.ini, release.sig).
  void StageBytes(const std::string& name, std::string_view bytes);
  // The staged copy of `name`, when one is staged.
  std::optional<platform::Path> Staged(const std::string& name) const;

  // Puts every staged file in place under a journal: patch files first, then patchver.ini,
  // patchinfo.pfo and release.sig, so that a launcher meets the new list only once the files it
  // names are there. On failure puts back every file already moved and throws PublishError.
  void Commit();

 private:
  void PublishOne(std::size_t index);
  void DropForgotten();

  platform::Path serverRoot_;
  platform::Path folder_;
  std::vector<std::string> names_;  // in the order staged; forgotten ones stay until the commit
  std::unordered_set<std::string> staged_;
  bool made_ = false;
};

}  // namespace publisher
