// A small per-user key/value store in place of the registry key of the game.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

class KeyStore {
 public:
  // Opens the key, creating it when missing (as RegCreateKeyEx does).
  static KeyStore OpenOrCreate(std::u16string_view keyName);
  std::optional<std::u16string> GetString(std::u16string_view valueName) const;
  bool SetString(std::u16string_view valueName, std::u16string_view value);

 private:
  explicit KeyStore(Path file);
  std::filesystem::path file_;
};

}  // namespace platform
