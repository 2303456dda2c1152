#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/browser.h"

namespace platform {

// The shell opens the address with the user's browser; it returns a value above 32 on success.
bool OpenInBrowser(std::u16string_view url) {
  const std::wstring address(url.begin(), url.end());
  const auto result = ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform
