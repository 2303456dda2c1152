#include "publisher/release_checks.h"

#include "engine/launcher_version.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "publisher/release_names.h"

namespace publisher {
namespace {

std::string PatchVersionValue(const platform::Path& ini, std::u16string_view section) {
  return platform::WideToUtf8(platform::GetProfileString(section, u"PatExeVer", u"", ini, 2048));
}

}  // namespace

platform::Path ServedPath(const platform::Path& root, std::string_view name) {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return root / platform::PathFromWide(platform::Utf8ToWide(name));
}

std::vector<std::string> PatcherProblems(const TreeLookup& where) {
  const platform::Path ini = where("patchver.ini");
  const std::string name = PatchVersionValue(ini, u"PatExeName");
  const std::string offeredText = PatchVersionValue(ini, u"PatchExeInfo");
  const engine::VersionFour offered = engine::VersionFour::Parse(platform::Utf8ToWide(offeredText));
  if (name.empty()) return {};
  if (const auto problem = JudgeServedName(platform::Utf8ToWide(name))) {
    return {"patchver.ini: the launcher " + names::ShownName(platform::Utf8ToWide(name)) + ": " + problem->Text()};
  }
  const platform::Path file = where(name);
  if (platform::KindOf(file) == platform::EntryKind::kMissing) {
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
