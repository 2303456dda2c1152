// The layers of the tree, checked on every #include against the code map of README.md: a folder
// includes only the folders its row names (and itself), and a third-party library named in some
// row only in the folders whose rows name it, and where a row names it for some of its files
// ("in `gtk/`: GTK", "in `*_posix`: elfutils") only in those. Besides the rows, each system keeps
// to its own files, named as src/platform/ names them: Windows' own headers only in Windows'
// files, and the headers of one system's side (uikit/gtk/, uikit/win32/, X_posix.h, X_win32.h)
// only in files of that side. The build keeps each module's private headers out of reach; this
// keeps the direction, and the README and the rules cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/source_tree.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;
using layers::Include;
using layers::System;

// The third-party libraries the code map may name, by the include prefixes of their headers.
const std::map<std::string, std::vector<std::string>>& LibraryHeaders() {
  static const std::map<std::string, std::vector<std::string>> libraries = {
      // GLib and GObject come with GTK and stay where it does.
      {"GTK", {"gtk/", "gdk/", "gdk-pixbuf/", "glib.h", "glib/", "glib-object.h", "gobject/"}},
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

// Windows' own headers: the Win32 API, its shell, COM and debug-help parts, its sockets, and the
// Microsoft C runtime's own. Only Windows' files include them (mingw's are lower case; a name
// written otherwise is the same header on Windows).
const std::set<std::string>& WindowsHeaders() {
  static const std::set<std::string> headers = {
      "windows.h", "windowsx.h", "winbase.h",  "winuser.h",  "wingdi.h",  "winreg.h",   "winnls.h",
      "winsock.h", "winsock2.h", "ws2tcpip.h", "shellapi.h", "shlobj.h",  "shlwapi.h",  "commctrl.h",
      "dbghelp.h", "imagehlp.h", "psapi.h",    "tlhelp32.h", "winternl.h", "wincrypt.h", "bcrypt.h",
      "objbase.h", "ole2.h",     "oleauto.h",  "unknwn.h",   "objidl.h",  "oleidl.h",   "ocidl.h",
      "exdisp.h",  "exdispid.h", "mshtml.h",   "wincodec.h", "io.h",      "direct.h",   "conio.h",
  };
  return headers;
}

bool IsWindowsHeader(std::string header) {
  std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
  return WindowsHeaders().contains(header);
}

// One row of the code map.
struct Row {
  std::string folder;  // "src/ui/skin/"
  bool anyFolder = false;
  std::set<std::string> folders;  // as includes name them: "platform", "ui/skin"
  // Keys of LibraryHeaders(), each with the files of the folder that may include it: "" for all,
  // "gtk/" for those below its gtk/ folder, "*_posix" for those named X_posix.cpp or X_posix.h.
  std::map<std::string, std::set<std::string>> libraries;
};

struct CodeMap {
  std::vector<Row> rows;
  std::vector<std::string> problems;  // what could not be read
};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(Trimmed(part));
  return parts;
}

std::vector<std::string> Cells(const std::string& line) { return Split(line.substr(1), '|'); }

bool IsQuoted(const std::string& item) { return item.size() > 2 && item.front() == '`' && item.back() == '`'; }

// "gtk/" (a folder below the row's) or "*_posix" (a file name's end).
bool IsScope(const std::string& scope) {
  return scope.size() > 1 && (scope.back() == '/' || (scope.starts_with("*_") && scope.find('/') == std::string::npos));
}

// The items of one group of the "may include" cell, for every file of the folder ("" scope) or
// for the files of one scope (folders are for a whole folder only).
void ReadItems(const std::string& items, const std::string& scope, Row& row, std::vector<std::string>& problems) {
  for (const std::string& item : Split(items, ',')) {
    if (item == "nothing" && scope.empty()) continue;
    if (item == "any folder" && scope.empty()) {
      row.anyFolder = true;
    } else if (IsQuoted(item) && scope.empty()) {
      row.folders.insert(item.substr(1, item.size() - 2));
    } else if (LibraryHeaders().contains(item)) {
      row.libraries[item].insert(scope);
    } else {
      problems.push_back(row.folder + ": \"" + item + "\" is neither a folder nor a known library" +
                         (scope.empty() ? "" : " (in `" + scope + "`)"));
    }
  }
}

// The cell is groups separated by ";": the first for the whole folder, each further one
// "in `SCOPE`: items".
Row ReadRow(const std::vector<std::string>& cells, std::vector<std::string>& problems) {
  Row row;
  row.folder = cells[0].substr(1, cells[0].size() - 2);  // without the backticks
  const std::vector<std::string> groups = Split(cells[2], ';');
  ReadItems(groups[0], "", row, problems);
  for (std::size_t i = 1; i < groups.size(); ++i) {
    const std::string& group = groups[i];
    const std::size_t colon = group.find(':');
    const std::string quoted = colon == std::string::npos ? "" : Trimmed(group.substr(3, colon - 3));
    if (!group.starts_with("in ") || !IsQuoted(quoted) || !IsScope(quoted.substr(1, quoted.size() - 2))) {
      problems.push_back(row.folder + ": \"" + group + "\" is not \"in `gtk/`: ...\" or \"in `*_posix`: ...\"");
      continue;
    }
    ReadItems(group.substr(colon + 1), quoted.substr(1, quoted.size() - 2), row, problems);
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

// Whether `file` of row's folder is one of `scope`'s files ("" is every file).
bool InScope(const Row& row, const std::string& file, const std::string& scope) {
  if (scope.empty()) return true;
  const std::string below = "/" + file.substr(row.folder.size());
  if (scope.back() == '/') return below.find("/" + scope) != std::string::npos;
  const std::string name = below.substr(below.rfind('/') + 1);
  return name.substr(0, name.rfind('.')).ends_with(scope.substr(1));
}

std::string ScopesText(const std::set<std::string>& scopes) {
  std::string text;
  for (const std::string& scope : scopes) text += (text.empty() ? "`" : " or `") + scope + "`";
  return text;
}

const char* SystemName(System system) {
  switch (system) {
    case System::kLinux: return "Linux's";
    case System::kWindows: return "Windows'";
    case System::kBoth: break;
  }
  return "both systems'";
}

// The rules an include can break.
enum class Rule {
  kNone,           // allowed
  kNoRow,          // a folder of src/ or tools/ that the code map has no row for
  kLayer,          // a folder that the includer's row does not name
  kLibraryFolder,  // a library that the includer's row does not name
  kLibraryFile,    // a library that the row names for some of its files, not this one
  kWindowsHeader,  // Windows' own header in a file that is not Windows'
  kOtherSystem,    // a header of one system's side in a file of the other side or of both
  kRetiredPath,    // uikit/backend/: a path of the build tree that names this build's backend
};

void PrintTo(Rule rule, std::ostream* out) {
  static const char* const names[] = {"allowed",     "kNoRow",        "kLayer",       "kLibraryFolder",
                                      "kLibraryFile", "kWindowsHeader", "kOtherSystem", "kRetiredPath"};
  *out << names[static_cast<int>(rule)];
}

struct Verdict {
  Rule rule = Rule::kNone;
  std::string why;
};

Verdict AngledVerdict(const Row& row, const std::string& file, const std::string& header) {
  if (IsWindowsHeader(header) && layers::SystemOf(file) != System::kWindows) {
    return {Rule::kWindowsHeader, "<" + header + "> is Windows' own: only in X_win32 files and win32/ folders"};
  }
  const std::optional<std::string> library = LibraryOf(header);
  if (!library) return {};
  const auto named = row.libraries.find(*library);
  if (named == row.libraries.end()) {
    return {Rule::kLibraryFolder, "<" + header + "> (" + *library + ") is not for " + row.folder};
  }
  for (const std::string& scope : named->second) {
    if (InScope(row, file, scope)) return {};
  }
  return {Rule::kLibraryFile, "<" + header + "> (" + *library + ") only in " + ScopesText(named->second) +
                                  " files of " + row.folder};
}

Verdict QuotedVerdict(const CodeMap& map, const Row& row, const std::string& file, const std::string& header) {
  if (header.starts_with("uikit/backend/")) {
    return {Rule::kRetiredPath,
            "\"" + header + "\": name the backend's folder (uikit/gtk/, uikit/win32/) from that backend's files"};
  }
  const System side = layers::SystemOf(header);
  if (side != System::kBoth && side != layers::SystemOf(file)) {
    return {Rule::kOtherSystem, "\"" + header + "\" is " + SystemName(side) + " own; this file is " +
                                    SystemName(layers::SystemOf(file))};
  }
  const std::optional<std::string> target = FolderOfHeader(map, header);
  if (!target || row.anyFolder || row.folder == "src/" + *target + "/" || row.folders.contains(*target)) return {};
  return {Rule::kLayer, row.folder + " may not include " + *target + " (\"" + header + "\")"};
}

// Whether `file` may include `include`, and if not, which rule refuses it and why.
Verdict Check(const CodeMap& map, const std::string& file, const Include& include) {
  const Row* row = RowOf(map, file);
  if (!row) {
    const bool needsRow = file.starts_with("src/") || file.starts_with("tools/");
    return needsRow ? Verdict{Rule::kNoRow, "a folder with no row in the code map"} : Verdict{};
  }
  return include.angled ? AngledVerdict(*row, file, include.header) : QuotedVerdict(map, *row, file, include.header);
}

// Includes of the tree that break a rule today, each allowed by file and header and no further.
// An exemption that no longer meets its include fails the tree's check: delete it then.
struct Exemption {
  const char* file;
  const char* header;
};
const Exemption kExemptions[] = {
    // Tests that hold a case's Windows variant beside its Linux one, and the test programs and
    // server that both systems' tests share.
    {"tests/app/settings_test.cpp", "windows.h"},
    {"tests/diag/crash_reporter_test.cpp", "windows.h"},
    {"tests/platform/interrupt_test.cpp", "windows.h"},
    {"tests/platform/key_store_test.cpp", "windows.h"},
    {"tests/support/test_child.cpp", "windows.h"},
    {"tests/support/test_http_server.cpp", "winsock2.h"},
    {"tests/support/test_http_server.cpp", "ws2tcpip.h"},
};

const Exemption* ExemptionFor(const std::string& file, const std::string& header) {
  for (const Exemption& exemption : kExemptions) {
    if (file == exemption.file && header == exemption.header) return &exemption;
  }
  return nullptr;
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
    const char* line;
    Rule refused;
  };
  const Case cases[] = {
      // The direction of the layers.
      {"src/engine/patch_session.cpp", R"(#include "net/http_client.h")", Rule::kNone},
      {"src/engine/patch_session.cpp", R"(#include "engine/session_run.h")", Rule::kNone},
      {"src/engine/apply_stage.cpp", R"(#include "ui/main/auto_patch_dlg.h")", Rule::kLayer},
      {"src/engine/apply_stage.cpp", R"(#include "uikit/dialog.h")", Rule::kLayer},
      {"src/net/http_client.cpp", R"(#include "engine/patch_session.h")", Rule::kLayer},
      {"src/platform/files_posix.cpp", R"(#include "net/url.h")", Rule::kLayer},
      {"src/serverdir/selection.cpp", R"(#include "diag/reporter.h")", Rule::kLayer},
      {"src/uikit/dialog.cpp", R"(#include "engine/patch_session.h")", Rule::kLayer},
      {"src/uikit/dialog.cpp", R"(#include "platform/text.h")", Rule::kNone},
      {"src/diag/reporter.cpp", R"(#include "uikit/dialog.h")", Rule::kLayer},
      {"src/app/startup.cpp", R"(#include "ui/main/auto_patch_dlg.h")", Rule::kLayer},
      {"src/app/game_launch.cpp", R"(#include "ui/progress/download_dlg.h")", Rule::kLayer},
      {"src/launcher/main.cpp", R"(#include "ui/main/auto_patch_dlg.h")", Rule::kNone},
      {"src/newmodule/x.cpp", R"(#include "platform/text.h")", Rule::kNoRow},
      {"src/engine/x.cpp", R"(#include "branding.h")", Rule::kNone},
      {"tools/patchctl/update_command.cpp", R"(#include "engine/patch_session.h")", Rule::kNone},
      {"tools/patchctl/update_command.cpp", R"(#include "uikit/dialog.h")", Rule::kLayer},
      {"tools/newtool/main.cpp", R"(#include "platform/text.h")", Rule::kNoRow},
      {"tests/ui/main/main_window_gui_test.cpp", R"(#include "ui/main/auto_patch_dlg.h")", Rule::kNone},
      // The windows among themselves: skin < selection, dialogs, progress < main.
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "uikit/dialog.h")", Rule::kNone},
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "ui/progress/download_dlg.h")", Rule::kNone},
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "app/settings.h")", Rule::kNone},
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "diag/crash_reporter.h")", Rule::kLayer},
      {"src/ui/progress/download_dlg.cpp", R"(#include "launcher/launcher_ui.h")", Rule::kLayer},
      {"src/ui/progress/download_dlg.cpp", R"(#include "ui/skin/skin_pictures.h")", Rule::kNone},
      {"src/ui/progress/download_dlg.cpp", R"(#include "app/game_launch.h")", Rule::kNone},
      {"src/ui/progress/download_dlg.cpp", R"(#include "ui/main/progress_port.h")", Rule::kLayer},
      {"src/ui/progress/download_dlg.cpp", R"(#include "ui/dialogs/licence_dlg.h")", Rule::kLayer},
      {"src/ui/selection/populate.cpp", R"(#include "ui/dialogs/html_ctrl.h")", Rule::kLayer},
      {"src/ui/dialogs/licence_dlg.cpp", R"(#include "ui/selection/populate.h")", Rule::kLayer},
      {"src/ui/skin/skin_button.cpp", R"(#include "ui/selection/populate.h")", Rule::kLayer},
      {"src/ui/skin/skin_button.cpp", R"(#include "engine/patch_session.h")", Rule::kLayer},
      {"src/delta/delta_file.cpp", R"(#include "signing/release_manifest.h")", Rule::kNone},
      {"src/delta/delta_index.cpp", R"(#include "engine/patch_info.h")", Rule::kLayer},
      {"src/engine/x.cpp", R"(#include "delta/delta_index.h")", Rule::kNone},
      {"src/signing/x.cpp", R"(#include "delta/delta_file.h")", Rule::kLayer},
      // Third-party headers stay where their rows name them.
      {"src/ui/main/auto_patch_dlg.cpp", "#include <gtk/gtk.h>", Rule::kLibraryFolder},
      {"src/app/startup.cpp", "#include <webkit2/webkit2.h>", Rule::kLibraryFolder},
      {"tests/ui/main/main_window_gui_test.cpp", "#include <gdk/gdkx.h>", Rule::kLibraryFolder},
      {"src/ui/skin/skin_drawing.cpp", "#include <cairo.h>", Rule::kLibraryFolder},
      {"tools/skingen/paint.h", "#include <cairo.h>", Rule::kNone},
      {"tools/skingen/paint.cpp", "#include <pango/pangocairo.h>", Rule::kNone},
      {"tools/patchctl/main.cpp", "#include <pango/pango.h>", Rule::kLibraryFolder},
      {"src/app/startup.cpp", "#include <gio/gio.h>", Rule::kLibraryFolder},
      {"src/ui/main/auto_patch_dlg.cpp", "#include <fontconfig/fontconfig.h>", Rule::kLibraryFolder},
      {"src/engine/x.cpp", "#include <elfutils/libdw.h>", Rule::kLibraryFolder},
      {"tests/diag/crash_reporter_test.cpp", "#include <gelf.h>", Rule::kLibraryFolder},
      {"src/net/curl_transfer.cpp", "#include <curl/curl.h>", Rule::kNone},
      {"src/engine/x.cpp", "#include <curl/curl.h>", Rule::kLibraryFolder},
      {"src/engine/archive_unpack.cpp", "#include <zlib.h>", Rule::kNone},
      // ... and, where a row names them for some of its files, in those only: the GTK family in
      // uikit's gtk/, elfutils in diag's X_posix files.
      {"src/uikit/gtk/dialog.cpp", "#include <gtk/gtk.h>", Rule::kNone},
      {"src/uikit/gtk/html_view.cpp", "#include <webkit2/webkit2.h>", Rule::kNone},
      {"src/uikit/gtk/dc.cpp", "#include <pango/pangocairo.h>", Rule::kNone},
      {"src/uikit/gtk/surface_private.h", "#include <cairo.h>", Rule::kNone},
      {"src/uikit/dialog_common.cpp", "#include <gtk/gtk.h>", Rule::kLibraryFile},
      {"src/uikit/dc_shapes.cpp", "#include <pango/pangocairo.h>", Rule::kLibraryFile},
      {"src/uikit/html_view.h", "#include <webkit2/webkit2.h>", Rule::kLibraryFile},
      {"src/uikit/push_button_state.cpp", "#include <gdk/gdk.h>", Rule::kLibraryFile},
      {"src/uikit/ui_thread_common.cpp", "#include <glib.h>", Rule::kLibraryFile},
      {"src/uikit/win32/dc.cpp", "#include <cairo.h>", Rule::kLibraryFile},
      {"src/diag/crashed_process_posix.cpp", "#include <elfutils/libdwfl.h>", Rule::kNone},
      {"src/diag/debug_unit_posix.h", "#include <elfutils/libdwfl.h>", Rule::kNone},
      {"src/diag/crashed_process_posix.cpp", "#include <dwarf.h>", Rule::kNone},
      {"src/diag/crashed_process.h", "#include <elfutils/libdwfl.h>", Rule::kLibraryFile},
      {"src/diag/crashed_process_win32.cpp", "#include <dwarf.h>", Rule::kLibraryFile},
      // Windows' own headers only in Windows' files: X_win32.cpp, X_win32.h, a win32/ folder.
      {"src/platform/files_win32.cpp", "#include <windows.h>", Rule::kNone},
      {"src/platform/console_win32.cpp", "#include <io.h>", Rule::kNone},
      {"src/diag/exception_code_win32.cpp", "#include <windows.h>", Rule::kNone},
      {"src/diag/crashed_process_win32.cpp", "#include <dbghelp.h>", Rule::kNone},
      {"src/diag/symbol_variables_win32.h", "#include <windows.h>", Rule::kNone},
      {"src/uikit/win32/dialog.cpp", "#include <windowsx.h>", Rule::kNone},
      {"src/uikit/win32/browser_host.cpp", "  #  include <exdisp.h>  // the browser control", Rule::kNone},
      {"tests/support/page_opener_win32.cpp", "#include <windows.h>", Rule::kNone},
      {"tests/uikit/win32/pointer.cpp", "#include <windows.h>", Rule::kNone},
      {"src/platform/files.cpp", "#include <windows.h>", Rule::kWindowsHeader},
      {"src/platform/files_posix.cpp", "#include <windows.h>", Rule::kWindowsHeader},
      {"src/diag/exception_code.cpp", "#include <windows.h>", Rule::kWindowsHeader},
      {"src/diag/crash_report.cpp", "#include <dbghelp.h>", Rule::kWindowsHeader},
      {"src/uikit/dialog_common.cpp", "#include <windows.h>", Rule::kWindowsHeader},
      {"src/uikit/gtk/dc.cpp", "#include <wingdi.h>", Rule::kWindowsHeader},
      {"src/net/curl_transfer.cpp", "#include <winsock2.h>", Rule::kWindowsHeader},
      {"src/launcher/main.cpp", "#include <Windows.h>", Rule::kWindowsHeader},
      {"tests/support/sandbox.cpp", "#include <windows.h>", Rule::kWindowsHeader},
      {"src/platform/files.cpp", "// #include <windows.h>", Rule::kNone},  // no include
      {"src/platform/process.cpp", "#include <iostream>", Rule::kNone},
      // A header of one system's side only in files of that side; the common files include
      // neither backend's, and uikit/backend/ (the build's link to its one backend) not at all.
      {"src/uikit/gtk/dialog.cpp", R"(#include "uikit/gtk/window_private.h")", Rule::kNone},
      {"src/uikit/gtk/dialog.cpp", R"(#include "uikit/dialog.h")", Rule::kNone},
      {"src/uikit/win32/window_private.h", R"(#include "uikit/win32/browser_host.h")", Rule::kNone},
      {"tests/uikit/gtk/window_probe.cpp", R"(#include "uikit/gtk/surface_private.h")", Rule::kNone},
      {"src/uikit/gtk/dialog.cpp", R"(#include "uikit/win32/window_private.h")", Rule::kOtherSystem},
      {"src/uikit/win32/dialog.cpp", R"(#include "uikit/gtk/surface_private.h")", Rule::kOtherSystem},
      {"src/uikit/dialog_common.cpp", R"(#include "uikit/gtk/window_private.h")", Rule::kOtherSystem},
      {"src/uikit/dialog_common.cpp", R"(#include "uikit/win32/window_private.h")", Rule::kOtherSystem},
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "uikit/gtk/window_private.h")", Rule::kOtherSystem},
      {"tests/uikit/dc_test.cpp", R"(#include "uikit/win32/surface_private.h")", Rule::kOtherSystem},
      {"src/uikit/dialog_common.cpp", R"(#include "uikit/backend/window_private.h")", Rule::kRetiredPath},
      {"src/uikit/gtk/dialog.cpp", R"(#include "uikit/backend/window_private.h")", Rule::kRetiredPath},
      {"src/diag/crashed_process_posix.cpp", R"(#include "diag/frame_variables_posix.h")", Rule::kNone},
      {"src/diag/crashed_process_win32.cpp", R"(#include "diag/symbol_variables_win32.h")", Rule::kNone},
      {"src/diag/crash_report.cpp", R"(#include "diag/frame_variables_posix.h")", Rule::kOtherSystem},
      {"src/diag/crashed_process_win32.cpp", R"(#include "diag/debug_unit_posix.h")", Rule::kOtherSystem},
      {"src/diag/crashed_process_posix.cpp", R"(#include "diag/symbol_variables_win32.h")", Rule::kOtherSystem},
      // The publisher sits beside the engine, below the tool and out of the windows' reach.
      {"src/publisher/release.cpp", R"(#include "engine/patch_info.h")", Rule::kNone},
      {"src/publisher/release.cpp", R"(#include "app/startup.h")", Rule::kLayer},
      {"src/engine/x.cpp", R"(#include "publisher/release.h")", Rule::kLayer},
      {"src/ui/main/auto_patch_dlg.cpp", R"(#include "publisher/release.h")", Rule::kLayer},
      {"tools/patchctl/release_command.cpp", R"(#include "publisher/release.h")", Rule::kNone},
  };
  for (const auto& c : cases) {
    const std::optional<Include> include = layers::IncludeOf(c.line);
    const Verdict verdict = include ? Check(TheCodeMap(), c.file, *include) : Verdict{};
    EXPECT_EQ(verdict.rule, c.refused) << c.file << ": " << c.line << " (" << verdict.why << ")";
  }
}

TEST(LayerCheck, FilesBelongToASystemByTheirNames) {
  const std::pair<const char*, System> cases[] = {
      {"src/platform/files.cpp", System::kBoth},
      {"src/platform/files_posix.cpp", System::kLinux},
      {"src/platform/files_win32.cpp", System::kWindows},
      {"src/diag/debug_unit_posix.h", System::kLinux},
      {"src/diag/symbol_variables_win32.h", System::kWindows},
      {"src/uikit/gtk/dc.cpp", System::kLinux},
      {"src/uikit/win32/dc.cpp", System::kWindows},
      {"tests/uikit/win32/pointer.cpp", System::kWindows},
      {"uikit/gtk/window_private.h", System::kLinux},
      {"src/uikit/dialog_common.cpp", System::kBoth},
      {"src/platform/win32_names.cpp", System::kBoth},     // "win32" leads the name: no system's
      {"src/uikit/gtkish/x.cpp", System::kBoth},           // a folder that only begins like one
      {"main.cpp", System::kBoth},
  };
  for (const auto& [name, system] : cases) EXPECT_EQ(layers::SystemOf(name), system) << name;
}

TEST(LayerCheck, EveryIncludeOfTheTreeKeepsToItsLayer) {
  std::vector<std::string> violations;
  std::set<const Exemption*> used;
  const std::size_t files = layers::ForEachSourceFile([&](const fs::path& path, const std::string& file) {
    for (const Include& include : layers::IncludesOf(path)) {
      const Verdict verdict = Check(TheCodeMap(), file, include);
      if (verdict.rule == Rule::kNone) continue;
      if (const Exemption* exemption = ExemptionFor(file, include.header)) {
        used.insert(exemption);
      } else {
        violations.push_back(file + ": " + verdict.why);
      }
    }
  });
  EXPECT_GT(files, 100u);  // the tree was found
  EXPECT_TRUE(violations.empty()) << layers::Listed(violations);
  for (const Exemption& exemption : kExemptions) {
    EXPECT_TRUE(used.contains(&exemption)) << exemption.file << " no longer needs its exemption for "
                                           << exemption.header << ": delete it from kExemptions";
  }
}

}  // namespace
