/*
 * Checks a patch server tree for what a launcher would refuse: the item names of every
 * patchinfo.pfo record, the launcher that patchver.ini offers, and the files a list of names
 * reaches. Files are read through a TreeLookup, so the same checks work on a served tree or on
 * staged copies. ServedPath maps a fetched name to its file the way a web server joins it to its
 * root. Each check collects one message per problem and returns none when all is well.
 */
#include "publisher/release_checks.h"

#include <algorithm>
#include <set>

#include "engine/launcher_version.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "publisher/version_text.h"

namespace publisher {
namespace {

std::string RecordName(std::uint32_t version) {
  return "patchinfo.pfo, record " + VersionText(version);
}

bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Counts as control the bytes 0x00 to 0x1F and DEL.
    return byte < 0x20 || byte == 0x7F;
  });
}

// The name as a launcher finds its file: "/" between folders, no leading one, ASCII case folded.
std::string FoldedName(std::string_view name) {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  std::string folded(name);
  for (char& c : folded) {
    if (c == '\\') c = '/';
    // For example, "\\Data\\A.DAT" folds to "data/a.dat", so it collides with "data/a.dat".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string Quoted(const std::string& ansiName) {
  std::string utf8 = platform::AnsiToUtf8(ansiName);
  for (char& c : utf8) {
    // The same control bytes become '?' so that the message prints on one readable line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + utf8 + "\"";
}

void CheckRecord(const engine::CPatchInfo& record, std::vector<std::string>& problems) {
  // seen holds the folded names of this record only, so the same name in two records is not
  // reported.
  std::set<std::string> seen;
  for (const auto& item : record.items) {
    const std::string where = RecordName(record.version) + ": " + Quoted(item->name);
    // The checks are tried in order and stop at the first that fails, so each item yields at most
    // one message.
    if (HasControlCharacter(item->name)) problems.push_back(where + " holds a control character");
    else if (!engine::IsSafeItemName(item->name)) problems.push_back(where + " leaves the tree");
    else if (!seen.insert(FoldedName(item->name)).second) problems.push_back(where + " is listed twice");
  }
}

std::string PatchVersionValue(const platform::Path& ini, std::u16string_view section) {
  return platform::WideToUtf8(platform::GetProfileString(section, u"PatExeVer", u"", ini, 2048));
}

}  // namespace

platform::Path ServedPath(const platform::Path& root, std::string_view name) {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  // Leading separators are dropped so that "/a.dat" resolves under root instead of replacing it as
  // an absolute path.
  return root / platform::PathFromWide(platform::Utf8ToWide(name));
}

std::vector<std::string> RecordProblems(const engine::PatchInfoFile& info) {
  std::vector<std::string> problems;
  for (const auto& record : info.records) CheckRecord(*record, problems);
  return problems;
}

std::vector<std::string> PatcherProblems(const TreeLookup& where) {
  const platform::Path ini = where("patchver.ini");
  const std::string name = PatchVersionValue(ini, u"PatExeName");
  const std::string offeredText = PatchVersionValue(ini, u"PatchExeInfo");
  const engine::VersionFour offered = engine::VersionFour::Parse(platform::Utf8ToWide(offeredText));
  // Without a PatExeName no launcher is offered, and there is nothing to check.
  if (name.empty()) return {};
  if (HasControlCharacter(name) || !engine::IsSafeItemName(name)) {
    return {"patchver.ini: the launcher \"" + name + "\" leaves the tree"};
  }
  const platform::Path file = where(name);
  if (platform::KindOf(file) == platform::EntryKind::kMissing) {
    // A missing file is accepted when the offered version is not above the base launcher's.
    if (offered.Packed() <= engine::kBaseLauncherVersion.Packed()) return {};  // no launcher downloads it
    return {"patchver.ini: offers the launcher " + name + " " + offeredText + ", which the tree does not hold"};
  }
  const auto bytes = platform::ReadWholeFile(file);
  const auto carried = bytes ? engine::FindLauncherVersion(*bytes) : std::nullopt;
  if (!carried) return {name + ": no launcher version recorded inside; not a launcher built to be shipped"};
  if (*carried != offered) {
    return {"patchver.ini: offers " + name + " as " + offeredText + ", but the file carries " +
            platform::WideToUtf8(carried->Text()) + "; every launcher would download it again on each start"};
  }
  return {};
}

std::vector<std::string> ServedFileProblems(const platform::Path& root, const std::vector<std::string>& names,
                                            const TreeLookup& where) {
  std::vector<std::string> problems;
  for (const std::string& name : names) {
    const platform::Path served = ServedPath(root, name);
    platform::Path path = root;
    // Walks the path one component at a time from root, so a link in any folder along the way is
    // found. The break keeps it to one message per name.
    for (const platform::Path& component : served.lexically_relative(root)) {
      path /= component;
      if (platform::KindOf(path) == platform::EntryKind::kLink) {
        problems.push_back(name + ": " + platform::PathToUtf8(path) + " is a symbolic link; the tree must hold the file itself");
        break;
      }
    }
    const platform::EntryKind kind = platform::KindOf(where(name));
    if (kind == platform::EntryKind::kMissing) problems.push_back(name + ": listed, but missing from the tree");
    else if (kind != platform::EntryKind::kFile && kind != platform::EntryKind::kLink) {
      problems.push_back(name + ": not a plain file");
    }
  }
  return problems;
}

}  // namespace publisher
