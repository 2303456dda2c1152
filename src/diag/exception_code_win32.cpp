#include "diag/exception_code.h"

#include <windows.h>

#include "platform/text.h"

namespace diag {

// The record carries the exception code the system raised.
std::uint32_t ExceptionCodeOf(const platform::FaultRecord& record) { return static_cast<std::uint32_t>(record.code); }

// From the message table of the module that defines the codes; empty when it has none. One line:
// its line ends become blanks.
std::optional<std::string> SystemExceptionName(std::uint32_t code) {
  constexpr DWORD kMaxText = 2048;
  wchar_t text[kMaxText];
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ::GetModuleHandleW(L"NTDLL.DLL"),
                       code, 0, text, kMaxText, nullptr);
  std::u16string wide(text, text + length);
  while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u' ')) wide.pop_back();
  for (char16_t& c : wide) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return platform::WideToUtf8(wide);
}

}  // namespace diag
