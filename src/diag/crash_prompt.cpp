/*
 * Builds the crash question, three fixed lines plus the report's crash address line, and writes it
 * to standard error when no window can show it.
 */
#include "diag/crash_prompt.h"

#include <cstdio>

#include "platform/text.h"

namespace diag {

std::u16string CrashPromptText(std::string_view crashAddressLine) {
  return std::u16string(u"程序发生一个严重错误，是否发送错误报告给开发者？\r\n"
                        u"程序發生一個嚴重錯誤，是否發送錯誤報告給開發者？\r\n"
                        u"Program occurs a fatal error,will you send error reprot to developer?\r\n") +
         platform::Utf8ToWide(crashAddressLine);
}

void ShowCrashPromptOnConsole(std::u16string_view caption, std::u16string_view text) {
  const std::string message = platform::WideToUtf8(caption) + "\n" + platform::WideToUtf8(text);
  // Flushed at once, since the reporter process ends soon after.
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

}  // namespace diag
