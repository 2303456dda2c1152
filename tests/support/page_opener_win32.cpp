#include <windows.h>

#include <sstream>

#include "platform/path_text.h"
#include "platform/text.h"
#include "support/page_opener.h"
#include "support/sandbox.h"

namespace testsupport {
namespace {

constexpr wchar_t kOpenCommand[] = L"Software\\Classes\\http\\shell\\open\\command";

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Windows asks the user's classes first; Wine's class root holds only the machine's, so under
// Wine (a prefix made for the tests) the machine's handler stands aside for the test's time.
HKEY HandlerRoot() { return UnderWine() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::wstring ReadCommand(HKEY root) {
  wchar_t text[2048] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (::RegGetValueW(root, kOpenCommand, nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
  return text;
}

void WriteCommand(HKEY root, const std::wstring& command) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, kOpenCommand, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(std::u16string(text.begin(), text.end())); }

}  // namespace

RecordedPageOpener::RecordedPageOpener(const platform::Path& folder) : record_(folder / "opened.txt") {
  previous_ = Utf8(ReadCommand(HandlerRoot()));
  WriteCommand(HandlerRoot(), L"\"" + Wide(platform::PathToWide(BuiltProgram("test_child"))) + L"\" append \"" +
                                  Wide(platform::PathToWide(record_)) + L"\" \"%1\"");
}

// The user's own handler goes; the machine's comes back as it was.
RecordedPageOpener::~RecordedPageOpener() {
  if (HandlerRoot() == HKEY_CURRENT_USER) ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\http");
  else WriteCommand(HKEY_LOCAL_MACHINE, Wide(platform::Utf8ToWide(previous_)));
}

// The child writes "\n" line ends; a line read here loses a "\r" all the same.
std::vector<std::string> RecordedPageOpener::Pages() const {
  std::vector<std::string> lines;
  std::istringstream text(platform::ReadWholeFile(record_).value_or(""));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace testsupport
