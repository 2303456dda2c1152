// A small per-user key/value store: the registry key of the game on Windows, a file in its place
// elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>


namespace platform {

class KeyStore {
 public:
  // Opens the key, creating it when missing (as RegCreateKeyEx does).
  static KeyStore OpenOrCreate(std::u16string_view keyName);
  std::optional<std::u16string> GetString(std::u16string_view valueName) const;
  bool SetString(std::u16string_view valueName, std::u16string_view value);

 private:
  explicit KeyStore(std::u16string keyName);
  std::u16string keyName_;
};

}  // namespace platform
