// The layers of the tree, checked on every #include against the code map of README.md: a folder
// includes only the folders its row names (and itself), and a third-party library named in some
// row only in the folders whose rows name it. The build keeps each module's private headers out
// of reach; this keeps the direction, and the README and the rules cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/source_tree.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

// The third-party libraries the code map may name, by the include prefixes of their headers.
const std::map<std::string, std::vector<std::string>>& LibraryHeaders() {
  static const std::map<std::string, std::vector<std::string>> libraries = {
      {"GTK", {"gtk/", "gdk/", "gdk-pixbuf/"}},
      {"WebKit", {"webkit2/", "webkit/", "JavaScriptCore/", "jsc/"}},
      {"cairo", {"cairo.h", "cairo-", "cairo/"}},
      {"pango", {"pango/"}},
      {"gio", {"gio/"}},
      {"fontconfig", {"fontconfig/"}},
      {"elfutils", {"elfutils/", "dwarf.h", "gelf.h", "libelf.h"}},
      {"libcurl", {"curl/"}},
  };
  return libraries;
}

// One row of the code map.
struct Row {
  std::string folder;  // "src/ui/skin/"
  bool anyFolder = false;
  std::set<std::string> folders;    // as includes name them: "platform", "ui/skin"
  std::set<std::string> libraries;  // keys of LibraryHeaders()
};

struct CodeMap {
  std::vector<Row> rows;
  std::vector<std::string> problems;  // what could not be read
};

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

Row ReadRow(const std::vector<std::string>& cells, std::vector<std::string>& problems) {
  Row row;
  row.folder = cells[0].substr(1, cells[0].size() - 2);  // without the backticks
  std::stringstream list(cells[2]);
  for (std::string item; std::getline(list, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    if (item == "nothing") continue;
    if (item == "any folder") {
      row.anyFolder = true;
    } else if (item.size() > 2 && item.front() == '`' && item.back() == '`') {
      row.folders.insert(item.substr(1, item.size() - 2));
    } else if (LibraryHeaders().contains(item)) {
      row.libraries.insert(item);
    } else {
      problems.push_back(row.folder + ": \"" + item + "\" is neither a folder nor a known library");
    }
  }
  return row;
}

// The rows of the "## Code map" section whose first cell names a folder.
CodeMap ReadCodeMap(const fs::path& readme) {
  CodeMap map;
  std::ifstream in(readme);
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) inSection = line == "## Code map";
    if (!inSection || !line.starts_with("| `")) continue;
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() != 3) {
      map.problems.push_back("a row without three cells: " + line);
      continue;
    }
    map.rows.push_back(ReadRow(cells, map.problems));
  }
  if (map.rows.empty()) map.problems.push_back("no code map in README.md");
  return map;
}

const CodeMap& TheCodeMap() {
  static const CodeMap map = ReadCodeMap(layers::SourceRoot() / "README.md");
  return map;
}

// The row of the longest folder that holds `file`.
const Row* RowOf(const CodeMap& map, const std::string& file) {
  const Row* best = nullptr;
  for (const Row& row : map.rows) {
    if (file.starts_with(row.folder) && (!best || row.folder.size() > best->folder.size())) best = &row;
  }
  return best;
}

// The folder of src/ that a quoted include names ("ui/skin/x.h" -> "ui/skin"); nullopt for one
// of no row (a generated header, a test's own helper).
std::optional<std::string> FolderOfHeader(const CodeMap& map, const std::string& header) {
  std::optional<std::string> best;
  for (const Row& row : map.rows) {
    if (!row.folder.starts_with("src/")) continue;
    const std::string folder = row.folder.substr(4);  // "ui/skin/"
    if (header.starts_with(folder) && (!best || folder.size() - 1 > best->size())) {
      best = folder.substr(0, folder.size() - 1);
    }
  }
  return best;
}

std::optional<std::string> LibraryOf(const std::string& header) {
  for (const auto& [library, prefixes] : LibraryHeaders()) {
    for (const std::string& prefix : prefixes) {
      if (header.starts_with(prefix)) return library;
    }
  }
  return std::nullopt;
}

// What is wrong with `file` including `header` (written in <> when angled); empty when nothing.
std::string Violation(const CodeMap& map, const std::string& file, const std::string& header, bool angled) {
  const Row* row = RowOf(map, file);
  if (!row) return file.starts_with("src/") || file.starts_with("tools/") ? "a folder with no row in the code map" : "";
  if (angled) {
    const std::optional<std::string> library = LibraryOf(header);
    if (library && !row->libraries.contains(*library)) return "<" + header + "> (" + *library + ") is not for " + row->folder;
    return "";
  }
  const std::optional<std::string> target = FolderOfHeader(map, header);
  if (!target || row->anyFolder || row->folder == "src/" + *target + "/" || row->folders.contains(*target)) return "";
  return row->folder + " may not include " + *target + " (\"" + header + "\")";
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

TEST(LayerCheck, TheCodeMapIsReadable) {
  const CodeMap& map = TheCodeMap();
  EXPECT_TRUE(map.problems.empty()) << [&] {
    std::string all;
    for (const auto& p : map.problems) all += p + "\n";
    return all;
  }();
  // Every folder named as includable has a row of its own.
  for (const Row& row : map.rows) {
    for (const std::string& folder : row.folders) {
      EXPECT_TRUE(RowOf(map, "src/" + folder + "/x.h") && RowOf(map, "src/" + folder + "/x.h")->folder == "src/" + folder + "/")
          << row.folder << " names " << folder;
    }
  }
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
      {"src/app/startup.cpp", "ui/main/auto_patch_dlg.h", false, false},
      {"src/launcher/main.cpp", "ui/main/auto_patch_dlg.h", false, true},
      {"src/newmodule/x.cpp", "platform/text.h", false, false},
      {"src/engine/x.cpp", "branding.h", false, true},
      {"tools/patchctl/update_command.cpp", "engine/patch_session.h", false, true},
      {"tools/patchctl/update_command.cpp", "uikit/dialog.h", false, false},
      {"tools/newtool/main.cpp", "platform/text.h", false, false},
      {"tests/ui/main/main_window_gui_test.cpp", "ui/main/auto_patch_dlg.h", false, true},
      // The windows among themselves: skin < selection, dialogs, progress < main.
      {"src/ui/main/auto_patch_dlg.cpp", "uikit/dialog.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "ui/progress/download_dlg.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "app/settings.h", false, true},
      {"src/ui/main/auto_patch_dlg.cpp", "diag/crash_reporter.h", false, false},
      {"src/ui/progress/download_dlg.cpp", "launcher/launcher_ui.h", false, false},
      {"src/ui/progress/download_dlg.cpp", "ui/skin/skin_pictures.h", false, true},
      {"src/ui/progress/download_dlg.cpp", "ui/main/progress_port.h", false, false},
      {"src/ui/progress/download_dlg.cpp", "ui/dialogs/licence_dlg.h", false, false},
      {"src/ui/selection/populate.cpp", "ui/dialogs/html_ctrl.h", false, false},
      {"src/ui/dialogs/licence_dlg.cpp", "ui/selection/populate.h", false, false},
      {"src/ui/skin/skin_button.cpp", "ui/selection/populate.h", false, false},
      {"src/ui/skin/skin_button.cpp", "engine/patch_session.h", false, false},
      // Third-party headers stay where their rows name them.
      {"src/uikit/dialog.cpp", "gtk/gtk.h", true, true},
      {"src/ui/main/auto_patch_dlg.cpp", "gtk/gtk.h", true, false},
      {"src/app/startup.cpp", "webkit2/webkit2.h", true, false},
      {"tests/ui/main/main_window_gui_test.cpp", "gdk/gdkx.h", true, false},
      {"src/uikit/dc.cpp", "pango/pangocairo.h", true, true},
      {"src/ui/skin/skin_drawing.cpp", "cairo.h", true, false},
      {"tools/skingen/paint.h", "cairo.h", true, true},
      {"tools/patchctl/main.cpp", "pango/pango.h", true, false},
      {"src/app/startup.cpp", "gio/gio.h", true, false},
      {"src/ui/main/auto_patch_dlg.cpp", "fontconfig/fontconfig.h", true, false},
      {"src/diag/crashed_process.cpp", "elfutils/libdwfl.h", true, true},
      {"src/diag/crashed_process.cpp", "dwarf.h", true, true},
      {"src/engine/x.cpp", "elfutils/libdw.h", true, false},
      {"tests/diag/crash_reporter_test.cpp", "gelf.h", true, false},
      {"src/net/curl_transfer.cpp", "curl/curl.h", true, true},
      {"src/engine/x.cpp", "curl/curl.h", true, false},
      {"src/engine/archive_unpack.cpp", "zlib.h", true, true},
      {"src/delta/delta_file.cpp", "signing/release_manifest.h", false, true},
      {"src/delta/delta_index.cpp", "engine/patch_info.h", false, false},
      {"src/engine/x.cpp", "delta/delta_index.h", false, true},
      {"src/signing/x.cpp", "delta/delta_file.h", false, false},
      // The publisher sits beside the engine, below the tool and out of the windows' reach.
      {"src/publisher/release.cpp", "engine/patch_info.h", false, true},
      {"src/publisher/release.cpp", "app/startup.h", false, false},
      {"src/engine/x.cpp", "publisher/release.h", false, false},
      {"src/ui/main/auto_patch_dlg.cpp", "publisher/release.h", false, false},
      {"tools/patchctl/release_command.cpp", "publisher/release.h", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Violation(TheCodeMap(), c.file, c.header, c.angled).empty(), c.allowed) << c.file << " -> " << c.header;
  }
}

TEST(LayerCheck, EveryIncludeOfTheTreeKeepsToItsLayer) {
  std::vector<std::string> violations;
  const std::size_t files = layers::ForEachSourceFile([&](const fs::path& path, const std::string& file) {
    for (const Include& include : IncludesOf(path)) {
      const std::string wrong = Violation(TheCodeMap(), file, include.header, include.angled);
      if (!wrong.empty()) violations.push_back(file + ": " + wrong);
    }
  });
  EXPECT_GT(files, 100u);  // the tree was found
  EXPECT_TRUE(violations.empty()) << layers::Listed(violations);
}

}  // namespace
