// The Windows quoting rules of a command line, the same on every system.
#include "platform/process.h"

#include "platform/text.h"

namespace platform {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name: up to the first blank outside double quotes; quotes only group, and
// backslashes are plain characters (a folder path may end in one).
std::u16string ReadProgramName(std::u16string_view line, std::size_t& i) {
  std::u16string name;
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsSpace(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      name += line[i];
    }
  }
  return name;
}

// Backslashes before a quote: each pair is one backslash, an odd one makes the quote literal.
// Elsewhere backslashes are plain characters.
void ReadBackslashes(std::u16string_view line, std::size_t& i, std::u16string& argument) {
  std::size_t count = 0;
  while (i < line.size() && line[i] == u'\\') ++count, ++i;
  if (i < line.size() && line[i] == u'"') {
    argument.append(count / 2, u'\\');
    if (count % 2 == 1) argument += line[i++];  // escaped quote
  } else {
    argument.append(count, u'\\');
  }
}

std::u16string ReadArgument(std::u16string_view line, std::size_t& i) {
  std::u16string argument;
  bool quoted = false;
  while (i < line.size() && (quoted || !IsSpace(line[i]))) {
    if (line[i] == u'\\') {
      ReadBackslashes(line, i, argument);
    } else if (line[i] == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument += u'"';  // "" inside quotes
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      argument += line[i++];
    }
  }
  return argument;
}

}  // namespace

std::u16string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::u16string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += u' ';
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : Utf8ToWide(argument)) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  while (i < commandLine.size() && IsSpace(commandLine[i])) ++i;
  if (i == commandLine.size()) return arguments;
  arguments.push_back(ReadProgramName(commandLine, i));
  for (;;) {
    while (i < commandLine.size() && IsSpace(commandLine[i])) ++i;
    if (i == commandLine.size()) break;
    arguments.push_back(ReadArgument(commandLine, i));
  }
  return arguments;
}

}  // namespace platform
