// File names pass between our UTF-8 text and std::filesystem::path only through
// platform/path_text.h. A path built from a narrow string, or read back with .string(), goes
// through the C runtime's locale on Windows and garbles every name that is not ASCII, while on
// Linux it looks right: so the sources of the tree are checked here, line by line, for the
// forms that do it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "layers/source_tree.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

// The one file that converts (its functions are what everyone else calls).
const std::set<std::string> kAllowedFiles = {"src/platform/path_text.cpp"};

// A line's code without its comments and with the contents of its string literals blanked:
// "" for ASCII text, "?" for text with other bytes (a literal argument is still seen as one).
// A block comment open at the end of the line is carried in inBlockComment.
std::string CodeOf(const std::string& line, bool& inBlockComment) {
  std::string code;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (inBlockComment) {
      if (line.compare(i, 2, "*/") == 0) {
        inBlockComment = false;
        ++i;
      }
      continue;
    }
    if (line.compare(i, 2, "//") == 0) break;
    if (line.compare(i, 2, "/*") == 0) {
      inBlockComment = true;
      ++i;
      continue;
    }
    if (line[i] == 'R' && i + 1 < line.size() && line[i + 1] == '"') {  // R"delim(...)delim"
      const std::size_t open = line.find('(', i);
      const std::string close = ")" + line.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = open == std::string::npos ? std::string::npos : line.find(close, open);
      code += "R\"\"";
      if (end == std::string::npos) break;
      i = end + close.size() - 1;
      continue;
    }
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i];
      bool ascii = true;
      for (++i; i < line.size() && line[i] != quote; ++i) {
        if (line[i] == '\\') ++i;
        if (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) ascii = false;
      }
      code += ascii ? std::string(2, quote) : std::string(1, quote) + "?" + quote;
      continue;
    }
    code += line[i];
  }
  return code;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t SkipSpaces(const std::string& code, std::size_t i) {
  while (i < code.size() && code[i] == ' ') ++i;
  return i;
}

// The arguments of every path made from something on the line: fs::path(x),
// std::filesystem::path{x}, platform::Path(x), Path(x), and variables given their value so:
// Path root(x), fs::path p{x}. Up to the first closing bracket: what matters is how they begin.
std::vector<std::string> PathArguments(const std::string& code) {
  std::vector<std::string> arguments;
  for (std::size_t k = code.find("ath"); k != std::string::npos; k = code.find("ath", k + 3)) {
    if (k == 0 || (k + 3 < code.size() && IsWordChar(code[k + 3]))) continue;
    const std::size_t name = k - 1;
    const std::string before = code.substr(0, name);
    const bool isPath = (code[name] == 'P' && (name == 0 || !IsWordChar(code[name - 1]))) ||
                        (code[name] == 'p' && (before.ends_with("fs::") || before.ends_with("std::filesystem::")));
    if (!isPath || (code[name] == 'P' && before.ends_with("::") && !before.ends_with("platform::"))) continue;
    std::size_t i = SkipSpaces(code, k + 3);
    if (i < code.size() && IsWordChar(code[i])) {  // a declaration: the variable's name
      while (i < code.size() && IsWordChar(code[i])) ++i;
      i = SkipSpaces(code, i);
    }
    if (i >= code.size() || (code[i] != '(' && code[i] != '{')) continue;
    const std::size_t from = SkipSpaces(code, i + 1);
    const std::size_t to = code.find_first_of(")}", from);
    arguments.push_back(code.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return arguments;
}

// What is wrong with one line of code; empty when nothing.
std::string Violation(const std::string& line, bool& inBlockComment) {
  const std::string code = CodeOf(line, inBlockComment);
  static const std::regex readBack(R"((\.|->)\s*(string|u8string|generic_string|generic_u8string)\s*\(\s*\))");
  // What may stand in the parentheses: nothing, a wide or char8_t literal, a plain literal of
  // ASCII text, one of our conversions, a wide or char8_t string made on the spot (the system's
  // own wide names on Windows), or a parameter list (a function named like a path).
  static const std::regex harmless(
      R"re(^(|(u8|u|U|L)"\??".*|""\s*|platform::PathFrom\w+\(.*|PathFrom\w+\(.*|std::(wstring|u8string|u16string)\s*[({].*|const\s.*|[\w:<>]+\s*[&*]?\s+[&*]?\w+(\s*,.*)?))re");
  std::smatch match;
  if (code.find("string") != std::string::npos && std::regex_search(code, match, readBack)) {
    return match.str(0) + " of a path: platform::PathToUtf8 or PathToGenericUtf8";
  }
  if (code.find("u8path") != std::string::npos) return "u8path(): platform::PathFromUtf8";
  // CLI11's file validators look the argument up as a path made from narrow text.
  static const std::regex cliPathCheck(R"(CLI::(ExistingFile|ExistingDirectory|ExistingPath|NonexistentPath)\b)");
  if (std::regex_search(code, match, cliPathCheck)) {
    return match.str(0) + ": the command checks its file through platform::PathFromUtf8";
  }
  // A narrow literal joined to a path is read in the C runtime's locale too.
  static const std::regex joinedLiteral(R"(/\s*"\?")");
  if (std::regex_search(code, joinedLiteral)) return "a narrow literal that is not ASCII joined to a path: u8\"...\"";
  for (const std::string& argument : PathArguments(code)) {
    if (argument.starts_with("\"?\"")) return "a path from a narrow literal that is not ASCII: u8\"...\"";
    if (!std::regex_match(argument, harmless)) return "a path from narrow text (" + argument + "): platform::PathFromUtf8";
  }
  return "";
}

std::string ViolationOfLine(const std::string& line) {
  bool inBlockComment = false;
  return Violation(line, inBlockComment);
}

TEST(PathTextCheck, FindsEveryFormOfNarrowConversion) {
  struct Case {
    const char* line;
    bool flagged;
  };
  const Case cases[] = {
      {"  return path.string();", true},
      {"  Use((root / name).string() + \": missing\");", true},
      {"  it->path().string()", true},
      {"  const std::string name = relative.generic_string();", true},
      {"  auto text = p.u8string();", true},
      {"  auto text = p.generic_u8string();", true},
      {"  const fs::path p = fs::u8path(name);", true},
      {"  return platform::Path(normal);", true},
      {"  return Path(utf8);", true},
      {"  files[name] = Read(dir / fs::path(name.substr(1)));", true},
      {"  std::filesystem::path{text}", true},
      {"  const platform::Path out(options.outFile);", true},
      {"  fs::path root{argv[1]};", true},
      {"  return Path(std::string(name, length));", true},
      {"  EXPECT_EQ(Resolve(x), Path(\"datas/\xE6\x96\xB0\"));", true},
      {"  game_ = temp_.path() / \"\xE6\xB8\xB8\";", true},
      {"  game_ = temp_.path() / u8\"\xE6\xB8\xB8\";", false},
      {"  const Font& HeaderFont();  // \"\xE5\xAE\x8B\" / \"x\"", false},
      {"  const std::string text = stream.str();", false},
      {"  const auto name = json[\"name\"].get<std::string>();", false},
      {"  return platform::PathToUtf8(path);", false},
      {"  const fs::path p = platform::PathFromUtf8(name);", false},
      {"  return dir / \"patchinfo.pfo\";", false},
      {"  const Path cache = Path(\"cache\") / Path(u8\"\xE6\x96\xB0\");", false},
      {"  const fs::path empty{};", false},
      {"  return Path(std::wstring(temporary, length));", false},
      {"Path ResolveNameCase(const Path& path) {", false},
      {"Path PathFromWide(std::u16string_view wide);", false},
      {"using TreeLookup = std::function<platform::Path(const std::string& name)>;", false},
      {"  // a comment may say path.string() and fs::path(text)", false},
      {"  Note(\"call .string() and Path(x) in a message\");", false},
      {"  static const std::regex r(R\"(\\.string\\(\\))\");", false},
      {"  const auto glyph = ustring(text);", false},
      {"  build->add_option(\"SRCDIR\", source)->check(CLI::ExistingDirectory);", true},
      {"  ->check(CLI::ExistingFile | CLI::NonexistentPath)", true},
      {"  ->check(CLI::Range(1, 22))", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!ViolationOfLine(c.line).empty(), c.flagged) << c.line;

  bool inBlockComment = false;
  EXPECT_EQ(Violation("/* a block comment that says", inBlockComment), "");
  EXPECT_EQ(Violation("   path.string() until here */ int x;", inBlockComment), "");
  EXPECT_FALSE(inBlockComment);
  EXPECT_NE(Violation("x = p.string();", inBlockComment), "");
}

TEST(PathTextCheck, NoFileOfTheTreeConvertsFileNamesThroughNarrowText) {
  std::vector<std::string> violations;
  const std::size_t files = layers::ForEachSourceFile([&](const fs::path& path, const std::string& file) {
    if (kAllowedFiles.contains(file)) return;
    std::ifstream in(path);
    bool inBlockComment = false;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::string wrong = Violation(line, inBlockComment);
      if (!wrong.empty()) violations.push_back(file + ":" + std::to_string(number) + ": " + wrong);
    }
  });
  EXPECT_GT(files, 100u);  // the tree was found
  EXPECT_TRUE(violations.empty()) << layers::Listed(violations);
}

}  // namespace
