/*
 * Helpers for tests that run children: waiting for a file a child writes, quoting a Windows
 * command line, and splitting shell-style words.
 */
#include "support/child_process.h"

#include <thread>

#include "platform/files.h"

namespace testsupport {

// Polls every 10 ms until the file reads or the deadline passes.
std::optional<std::string> WaitForFile(const platform::Path& file, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (auto bytes = platform::ReadWholeFile(file)) return bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::u16string CommandLine(const platform::Path& program, std::initializer_list<std::u16string> arguments) {
  std::u16string line = u"\"" + platform::PathToWide(program) + u"\"";
  // Each argument is wrapped in double quotes; nothing inside is escaped.
  for (const std::u16string& argument : arguments) line += u" \"" + argument + u"\"";
  return line;
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    // A quote toggles grouping and is dropped, yet starts a word, so '' yields an empty word; only
    // spaces separate.
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace testsupport
