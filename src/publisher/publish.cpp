#include "publisher/publish.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>

#include "platform/path_text.h"
#include "publisher/publish_error.h"
#include "publisher/publish_order.h"
#include "publisher/publish_state.h"
#include "publisher/rclone.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, signing::FileDigest>;

// rclone's exit codes for a source that does not exist: the remote has no state yet.
constexpr int kRcloneDirectoryNotFound = 3;
constexpr int kRcloneFileNotFound = 4;

// A folder of its own for the lists rclone reads and its logs, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("autopatch-publish-" + std::to_string(random()) + std::to_string(random()));
    if (!platform::MakeDirectoryPath(path_)) throw PublishError("cannot make " + platform::PathToUtf8(path_));
  }
  ~WorkFolder() { platform::RemoveTreeNoFollow(path_); }
  const platform::Path& path() const { return path_; }

 private:
  platform::Path path_;
};

Tree ScanTree(const platform::Path& root) {
  if (!platform::IsDirectory(root)) throw PublishError("no release tree at " + platform::PathToUtf8(root));
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = platform::PathToGenericUtf8(it->path().lexically_relative(root));
    if (it.depth() == 0 && IsLocalOnly(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) throw PublishError("a symbolic link in the release tree: " + name);
    if (!it->is_regular_file()) continue;
    const auto digest = signing::DigestFile(it->path());
    if (!digest) throw PublishError("cannot read " + platform::PathToUtf8(it->path()));
    tree[name] = *digest;
  }
  return tree;
}

PublishState FetchState(Rclone& rclone, const platform::Path& work) {
  const platform::Path local = work / "previous-state";
  rclone.Run("cannot read the remote's publish record",
             {"copyto", "--ignore-times", rclone.At(std::string(kPublishStateName)), platform::PathToUtf8(local)},
             {0, kRcloneDirectoryNotFound, kRcloneFileNotFound});
  const auto text = platform::ReadWholeFile(local);
  if (!text) return {};  // nothing published there by this tool yet
  auto state = ParsePublishState(*text);
  if (!state) throw PublishError("the remote's " + std::string(kPublishStateName) + " is damaged");
  return *state;
}

platform::Path WriteNames(const platform::Path& work, const std::string& listName, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  const platform::Path file = work / listName;
  if (!platform::WriteWholeFile(file, text)) throw PublishError("cannot write " + platform::PathToUtf8(file));
  return file;
}

bool Changed(const PublishState& previous, const std::string& name, const signing::FileDigest& digest) {
  const auto published = previous.files.find(name);
  return published == previous.files.end() || published->second.size != digest.size ||
         published->second.hash != digest.hash;
}

class Publishing {
 public:
  // rclone runs in the work folder: the tree is named by its absolute path.
  Publishing(const PublishRequest& request, const platform::Path& work)
      : request_(request), treeRoot_(fs::absolute(request.tree)), work_(work), rclone_(request.rclone, request.remote, work) {}

  PublishReport Run() {
    const std::int64_t now = request_.now != 0 ? request_.now
                                               : std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::system_clock::now().time_since_epoch()).count();
    previous_ = FetchState(rclone_, work_);
    tree_ = ScanTree(treeRoot_);
    StageCopies();
    report_.newFiles = UploadCopies() + UploadStep(PublishStep::kNewFiles);
    report_.installRecords = UploadStep(PublishStep::kInstallRecords);
    report_.lists = UploadLists();
    if (!request_.checkUrl.empty()) CheckServed();
    std::vector<std::string> expired;
    Tree published = tree_;
    published.insert(copies_.begin(), copies_.end());
    const PublishState next = NextPublishState(previous_, published, now, request_.keepOldSeconds, expired);
    for (const auto& [name, at] : next.retired) report_.retired.push_back(name);
    RemoveExpired(expired);
    WriteState(next);
    return report_;
  }

 private:
  // A file the last publish gave other bytes under the same name: players of the live release
  // may be fetching it, so it goes in with the lists instead of before them.
  bool Replaced(const std::string& name) const {
    return previous_.files.contains(name) && Changed(previous_, name, tree_.at(name)) &&
           StepOf(name) != PublishStep::kLists;
  }

  std::vector<std::string> NamesOf(PublishStep step, bool changed) const {
    std::vector<std::string> names;
    for (const auto& [name, digest] : tree_)
      if (StepOf(name) == step && Changed(previous_, name, digest) == changed && !Replaced(name)) names.push_back(name);
    return names;
  }

  // Files whose bytes differ from what the remote was last given go whatever rclone's checks say
  // (a remote that keeps no times compares sizes only); the others only when missing there.
  int UploadStep(PublishStep step) {
    return Upload(treeRoot_, NamesOf(step, true), true) + Upload(treeRoot_, NamesOf(step, false), false);
  }

  int Upload(const platform::Path& source, const std::vector<std::string>& names, bool changed) {
    if (names.empty()) return 0;
    std::vector<std::string> arguments{"copy", "--no-traverse", "--files-from",
                                       platform::PathToUtf8(WriteNames(work_, "names", names)),
                                       platform::PathToUtf8(source), rclone_.At("")};
    if (changed) arguments.push_back("--ignore-times");
    rclone_.Run("cannot copy the release's files to " + request_.remote, arguments);
    return rclone_.CopiedInLastRun();
  }

  platform::Path CopiesRoot() const { return work_ / "copies"; }

  // Staged under their hash names: each list of the tree; each list the remote serves now that has
  // no copy there yet (it went up before lists had copies, or by other means); and the bytes the
  // remote serves now of each file this publish replaces, which players of the live release may
  // still fetch after the new bytes are in place. An unsigned tree names no file by its hash:
  // nothing is staged.
  void StageCopies() {
    if (!tree_.contains(signing::kManifestName)) return;
    for (const auto& [name, digest] : tree_)
      if (HasListCopy(name)) StageList(name, digest);
    for (const auto& [name, digest] : tree_)
      if ((HasListCopy(name) || Replaced(name)) && !HasPublishedCopy(name)) StageServed(name);
  }

  bool HasPublishedCopy(const std::string& name) const {
    const auto published = previous_.files.find(name);
    return published != previous_.files.end() &&
           previous_.files.contains(signing::HashCopyName(published->second.hash));
  }

  // Named by the bytes read, not by what the publish record says the remote holds: a publish
  // killed while it put the lists in place leaves others.
  void StageServed(const std::string& name) {
    const platform::Path served = work_ / "served-copy";
    platform::EraseFile(served);
    rclone_.Run("cannot read the remote's " + name,
                {"copyto", "--ignore-times", rclone_.At(name), platform::PathToUtf8(served)},
                {0, kRcloneDirectoryNotFound, kRcloneFileNotFound});
    const auto digest = signing::DigestFile(served);
    if (digest && !platform::RenameReplacing(served, StagedPath(*digest))) throw PublishError("cannot stage " + name);
  }

  void StageList(const std::string& name, const signing::FileDigest& digest) {
    const auto bytes = platform::ReadWholeFile(treeRoot_ / platform::PathFromUtf8(name));
    if (!bytes || !platform::WriteWholeFile(StagedPath(digest), *bytes)) throw PublishError("cannot stage " + name);
  }

  // Where the copy of those bytes is staged, its folder made; the copy is published from then on.
  platform::Path StagedPath(const signing::FileDigest& digest) {
    const std::string name = signing::HashCopyName(digest.hash);
    const platform::Path staged = CopiesRoot() / platform::PathFromUtf8(name);
    if (!platform::MakeDirectoryPath(staged.parent_path())) throw PublishError("cannot stage " + name);
    copies_[name] = digest;
    return staged;
  }

  // Written once under a name no other bytes ever take: a copy the remote was given is not sent
  // again, unless it is missing there.
  int UploadCopies() {
    std::vector<std::string> sent, unsent;
    for (const auto& [name, digest] : copies_) (previous_.files.contains(name) ? sent : unsent).push_back(name);
    return Upload(CopiesRoot(), unsent, true) + Upload(CopiesRoot(), sent, false);
  }

  // The replaced files, then the lists one at a time in their order, the signed manifest last.
  int UploadLists() {
    for (const auto& [name, digest] : tree_)
      if (Replaced(name)) report_.replaced.push_back(name);
    report_.newFiles += Upload(treeRoot_, report_.replaced, true);
    std::vector<std::string> lists = NamesOf(PublishStep::kLists, true);
    const std::vector<std::string> unchanged = NamesOf(PublishStep::kLists, false);
    lists.insert(lists.end(), unchanged.begin(), unchanged.end());
    std::sort(lists.begin(), lists.end(),
              [](const std::string& a, const std::string& b) { return ListRank(a) < ListRank(b); });
    int copied = 0;
    for (const std::string& name : lists) {
      std::vector<std::string> arguments{"copyto", platform::PathToUtf8(treeRoot_ / platform::PathFromUtf8(name)),
                                         rclone_.At(name)};
      if (Changed(previous_, name, tree_.at(name))) arguments.push_back("--ignore-times");
      rclone_.Run("cannot copy " + name + " to " + request_.remote, arguments);
      copied += rclone_.CopiedInLastRun();
      listed_.push_back(name);
    }
    return copied;
  }

  void CheckServed() {
    for (const std::string& name : listed_) {
      const platform::Path fetched = work_ / "served";
      platform::EraseFile(fetched);
      const std::string url = JoinUrl(request_.checkUrl, name);
      rclone_.Run("cannot fetch " + url, {"copyurl", url, platform::PathToUtf8(fetched)});
      if (platform::ReadWholeFile(fetched) != platform::ReadWholeFile(treeRoot_ / platform::PathFromUtf8(name)))
        throw PublishError(url + " serves other bytes than the release tree's " + name);
      report_.checked.push_back(name);
    }
  }

  void RemoveExpired(const std::vector<std::string>& expired) {
    if (expired.empty()) return;
    rclone_.Run("cannot remove files out of the lists from " + request_.remote,
                {"delete", "--files-from", platform::PathToUtf8(WriteNames(work_, "expired", expired)), rclone_.At("")});
    report_.removed = expired;
  }

  void WriteState(const PublishState& next) {
    const platform::Path local = work_ / "next-state";
    if (!platform::WriteWholeFile(local, FormatPublishState(next))) throw PublishError("cannot write the publish record");
    rclone_.Run("cannot write the remote's publish record",
                {"copyto", "--ignore-times", platform::PathToUtf8(local), rclone_.At(std::string(kPublishStateName))});
  }

  // The players' address of a file: every byte but letters, digits, -._~ and / percent-encoded.
  static std::string JoinUrl(std::string base, const std::string& name) {
    if (!base.ends_with('/')) base += '/';
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
      if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
        base += static_cast<char>(c);
      } else {
        base += {'%', kHex[c >> 4], kHex[c & 15]};
      }
    }
    return base;
  }

  const PublishRequest& request_;
  platform::Path treeRoot_;
  platform::Path work_;
  Rclone rclone_;
  PublishState previous_;
  Tree tree_;
  Tree copies_;  // files under their hash names, staged in the work folder
  std::vector<std::string> listed_;
  PublishReport report_;
};

}  // namespace

Outcome<PublishReport> Publish(const PublishRequest& request) {
  return Guarded([&] {
    const WorkFolder work;
    return Publishing(request, work.path()).Run();
  });
}

}  // namespace publisher
