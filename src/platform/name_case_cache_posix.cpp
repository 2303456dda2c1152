/*
 * Keeps one process-wide cache that holds each folder's names, grouped by their ASCII-lowered
 * form. The first Find in a folder lists it with readdir; Added and Removed then patch the kept
 * names for entries this module itself changes, and ForgetFolder drops a folder before it is
 * removed. Every function does nothing while no scope lives, and the end of the last scope clears
 * the cache.
 */
#include "platform/name_case_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

// Only A to Z are lowered; bytes of UTF-8 letters beyond ASCII stay as they are, so "É" and "é" do
// not match.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A folder's names by their folded form; the set keeps those that fold alike in byte order.
using FolderNames = std::unordered_map<std::string, std::set<std::string>>;

// Folders are known by device and inode: the same folder reached by two spellings (relative,
// absolute, through a link) is one folder.
using FolderKey = std::pair<dev_t, ino_t>;

std::optional<FolderKey> KeyOf(const Path& folder) {
  struct stat st;
  // An empty path stands for the current folder, and a path that is not a folder gives no key.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderKey{st.st_dev, st.st_ino};
}

std::optional<FolderNames> List(const Path& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  FolderNames names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names[Folded(name)].emplace(name);
  }
  ::closedir(dir);
  return names;
}

struct Cache {
  // The count is atomic so the functions can skip the lock while no scope exists; Find checks it
  // again under the lock, since the last scope may end in between.
  std::atomic<int> scopes{0};
  std::mutex lock;
  std::map<FolderKey, FolderNames> folders;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The kept names of path's folder, when that folder is kept; the caller holds the lock.
FolderNames* KeptParent(Cache& cache, const Path& path) {
  // Only folders that were already listed get patched; an unlisted parent is listed whole by its
  // first Find.
  const auto key = KeyOf(path.parent_path());
  if (!key) return nullptr;
  const auto found = cache.folders.find(*key);
  return found == cache.folders.end() ? nullptr : &found->second;
}

}  // namespace

NameCaseScope::NameCaseScope() { ++TheCache().scopes; }

NameCaseScope::~NameCaseScope() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.lock);
  if (--cache.scopes == 0) cache.folders.clear();
}

namespace name_case {

std::optional<std::optional<std::string>> Find(const Path& folder, std::string_view name) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return std::nullopt;
  std::lock_guard lock(cache.lock);
  if (cache.scopes == 0) return std::nullopt;
  const auto key = KeyOf(folder);
  // A folder that is missing or cannot be listed answers "no match" without being kept, so the
  // next Find tries it again.
  if (!key) return std::optional<std::string>();
  auto kept = cache.folders.find(*key);
  if (kept == cache.folders.end()) {
    auto names = List(folder);
    if (!names) return std::optional<std::string>();
    kept = cache.folders.emplace(*key, std::move(*names)).first;
  }
  const auto match = kept->second.find(Folded(name));
  if (match == kept->second.end() || match->second.empty()) return std::optional<std::string>();
  // The set's order makes the first name in byte order win: with "Readme" and "README" both
  // present, "readme" finds "README".
  return std::optional<std::string>(*match->second.begin());
}

void Added(const Path& path) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  std::lock_guard lock(cache.lock);
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return;
  if (FolderNames* names = KeptParent(cache, path)) (*names)[Folded(name)].insert(name);
}

void Removed(const Path& path) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  std::lock_guard lock(cache.lock);
  const std::string name = path.filename().native();
  FolderNames* names = name.empty() ? nullptr : KeptParent(cache, path);
  if (!names) return;
  const auto match = names->find(Folded(name));
  if (match == names->end()) return;
  match->second.erase(name);
  // An emptied group is erased rather than left as an empty set.
  if (match->second.empty()) names->erase(match);
}

void ForgetFolder(const Path& folder) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  std::lock_guard lock(cache.lock);
  // The folder must still exist when this is called, because it is found by its device and inode.
  if (const auto key = KeyOf(folder)) cache.folders.erase(*key);
}

}  // namespace name_case
}  // namespace platform
