// The layers of the tree, checked on every #include: a module includes only modules below it
// (or beside it where the layers allow), GTK and WebKit only in src/uikit, libcurl only in
// src/net. The build keeps each module's private headers out of reach; this keeps the direction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

// What each module of src/ may include besides itself. A module not named here has no place
// among the layers yet and fails the check until it is given one.
const std::map<std::string, std::set<std::string>>& MayInclude() {
  // The program's start-up (launcher) ties the windows, the crash reporter and the engine
  // together; the windows (ui) use the application's services (app: settings, process launch).
  static const std::map<std::string, std::set<std::string>> layers = {
      {"platform", {}},
      {"net", {"platform"}},
      {"pack", {"platform"}},
      {"serverdir", {"platform"}},
      {"signing", {"platform"}},
      {"diag", {"platform"}},
      {"uikit", {"platform"}},
      {"delta", {"platform", "signing"}},
      {"engine", {"platform", "net", "pack", "serverdir", "signing", "delta"}},
      {"app", {"platform", "net", "pack", "serverdir", "signing", "delta", "engine", "diag", "uikit"}},
      {"ui", {"platform", "net", "pack", "serverdir", "signing", "delta", "engine", "uikit", "app"}},
      {"launcher",
       {"platform", "net", "pack", "serverdir", "signing", "delta", "engine", "diag", "uikit", "app", "ui"}},
  };
  return layers;
}

// Third-party headers that belong to one folder only: (include prefix, the folder).
const std::vector<std::pair<std::string, std::string>>& ConfinedHeaders() {
  static const std::vector<std::pair<std::string, std::string>> confined = {
      {"gtk/", "src/uikit/"},     {"gdk/", "src/uikit/"},         {"gdk-pixbuf/", "src/uikit/"},
      {"webkit2/", "src/uikit/"}, {"webkit/", "src/uikit/"},      {"JavaScriptCore/", "src/uikit/"},
      {"jsc/", "src/uikit/"},     {"curl/", "src/net/"},
  };
  return confined;
}

// The module of a file of the tree ("src/ui/main/x.cpp" -> "ui"); nullopt outside src/.
std::optional<std::string> ModuleOf(const std::string& file) {
  if (!file.starts_with("src/")) return std::nullopt;
  const std::size_t end = file.find('/', 4);
  if (end == std::string::npos) return std::nullopt;
  return file.substr(4, end - 4);
}

// What is wrong with `file` including `header` (written in <> when angled); empty when nothing.
std::string Violation(const std::string& file, const std::string& header, bool angled) {
  if (angled) {
    for (const auto& [prefix, home] : ConfinedHeaders()) {
      if (header.starts_with(prefix) && !file.starts_with(home)) return "<" + header + "> belongs to " + home;
    }
    return "";
  }
  const std::optional<std::string> module = ModuleOf(file);
  const std::size_t slash = header.find('/');
  if (!module || slash == std::string::npos) return "";
  const std::string target = header.substr(0, slash);
  const auto& layers = MayInclude();
  if (!layers.contains(target) || target == *module) return "";
  const auto own = layers.find(*module);
  if (own == layers.end()) return "module " + *module + " has no place among the layers";
  if (!own->second.contains(target)) return *module + " may not include " + target + " (\"" + header + "\")";
  return "";
}

struct Include {
  std::string header;
  bool angled = false;
};

std::vector<Include> IncludesOf(const fs::path& path) {
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::ifstream in(path);
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, match, directive)) includes.push_back({match[2], match[1] == "<"});
  }
  return includes;
}

bool IsSource(const fs::path& path) {
  static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  return kinds.contains(platform::PathToUtf8(path.extension()));
}

TEST(LayerCheck, RulesOfIncludes) {
  struct Case {
    const char* file;
    const char* header;
    bool angled;
    bool allowed;
  };
  const Case cases[] = {
      {"src/engine/patch_session.cpp", "net/http_client.h", false, true},
      {"src/engine/patch_session.cpp", "engine/session_run.h", false, true},
      {"src/engine/apply_stage.cpp", "ui/main/auto_patch_dlg.h", false, false},
      {"src/engine/apply_stage.cpp", "uikit/dialog.h", false, false},
      {"src/net/http_client.cpp", "engine/patch_session.h", false, false},
      {"src/platform/files_posix.cpp", "net/url.h", false, false},
      {"src/serverdir/selection.cpp", "diag/reporter.h", false, false},
      {"src/uikit/dialog.cpp", "engine/patch_session.h", false, false},
      {"src/uikit/dialog.cpp", "platform/text.h", false, true},
      {"src/diag/reporter.cpp", "uikit/dialog.h", false, false},
      {"src/ui/main/auto_patch_dlg.cpp", "uikit/dialog.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "ui/progress/download.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "app/settings.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "diag/crash_reporter.h", false, false},
      {"src/ui/progress/download_dlg.cpp", "launcher/launcher_ui.h", false, false},
      {"src/app/startup.cpp", "ui/main/auto_patch_dlg.h", false, false},
      {"src/launcher/main.cpp", "ui/main/auto_patch_dlg.h", false, true},
      {"src/newmodule/x.cpp", "platform/text.h", false, false},
      {"src/engine/x.cpp", "branding.h", false, true},
      {"tools/patchctl/update_command.cpp", "engine/patch_session.h", false, true},
      {"src/uikit/dialog.cpp", "gtk/gtk.h", true, true},
      {"src/ui/main/auto_patch_dlg.cpp", "gtk/gtk.h", true, false},
      {"src/app/startup.cpp", "webkit2/webkit2.h", true, false},
      {"tests/ui/main/main_window_gui_test.cpp", "gdk/gdkx.h", true, false},
      {"tools/skingen/paint.h", "cairo.h", true, true},
      {"src/net/curl_transfer.cpp", "curl/curl.h", true, true},
      {"src/engine/x.cpp", "curl/curl.h", true, false},
      {"src/engine/archive_unpack.cpp", "zlib.h", true, true},
      {"src/delta/delta_file.cpp", "signing/release_manifest.h", false, true},
      {"src/delta/delta_index.cpp", "engine/patch_info.h", false, false},
      {"src/engine/x.cpp", "delta/delta_index.h", false, true},
      {"src/signing/x.cpp", "delta/delta_file.h", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Violation(c.file, c.header, c.angled).empty(), c.allowed) << c.file << " -> " << c.header;
  }
}

TEST(LayerCheck, EveryIncludeOfTheTreeKeepsToItsLayer) {
  const fs::path root = AUTOPATCH_SOURCE_DIR;
  std::vector<std::string> violations;
  std::size_t files = 0;
  for (const char* top : {"src", "tools", "tests", "bench"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++files;
      const std::string file = platform::PathToGenericUtf8(entry.path().lexically_relative(root));
      for (const Include& include : IncludesOf(entry.path())) {
        const std::string wrong = Violation(file, include.header, include.angled);
        if (!wrong.empty()) violations.push_back(file + ": " + wrong);
      }
    }
  }
  EXPECT_GT(files, 100u);  // the tree was found
  EXPECT_TRUE(violations.empty()) << [&] {
    std::string all;
    for (const auto& v : violations) all += v + "\n";
    return all;
  }();
}

}  // namespace
