// The question after a crash whether to send the report to the developer, in three languages.
// Nothing sends the report: the answer is not acted upon.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace diag {

inline constexpr char16_t kCrashPromptCaption[] = u"ErrorReport";

// Shows the caption and the text with Yes and No and returns when either is chosen. Runs in the
// reporter process, never in the crashed one.
using CrashPrompt = std::function<void(std::u16string_view caption, std::u16string_view text)>;

// The three lines of the question followed by the report's "Crash address" line.
std::u16string CrashPromptText(std::string_view crashAddressLine);

// The prompt until a window can show it: the text on standard error.
void ShowCrashPromptOnConsole(std::u16string_view caption, std::u16string_view text);

}  // namespace diag
