// The key is the registry's own, below HKEY_CURRENT_USER; values are strings (REG_SZ).
#include <windows.h>

#include <string>

#include "platform/key_store.h"

namespace platform {
namespace {

// Each char16_t unit becomes one wchar_t unit; on Windows wchar_t is 16 bits wide, so the text
// keeps its units unchanged.
std::wstring WideString(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

KeyStore::KeyStore(std::u16string keyName) : keyName_(std::move(keyName)) {}

// A failure to create the key is ignored here: the store is still returned, and SetString creates
// the key again on its own.
KeyStore KeyStore::OpenOrCreate(std::u16string_view keyName) {
  HKEY key = nullptr;
  // KEY_READ is enough, because the handle is only wanted so that the key exists and is closed at
  // once.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, WideString(keyName).c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
    ::RegCloseKey(key);
  }
  return KeyStore(std::u16string(keyName));
}

std::optional<std::u16string> KeyStore::GetString(std::u16string_view valueName) const {
  const std::wstring key = WideString(keyName_);
  const std::wstring value = WideString(valueName);
  DWORD bytes = 0;
  // With no buffer, this first call only reports the value's size in bytes, including its
  // terminator.
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One wchar_t of spare room. For "abc", 8 bytes give 5 units (10 bytes); the read then reports
  // 8, the resize leaves 4 units, and dropping the trailing nul leaves "abc".
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // If the value grew between the two calls, this read fails and the value counts as missing.
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return std::u16string(text.begin(), text.end());
}

bool KeyStore::SetString(std::u16string_view valueName, std::u16string_view value) {
  HKEY key = nullptr;
  // Writing creates the key when it is missing, with only the right to set values.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, WideString(keyName_).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = WideString(value);
  // The size counts the terminating nul, as REG_SZ data carries it.
  const bool ok = ::RegSetValueExW(key, WideString(valueName).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return ok;
}

}  // namespace platform
