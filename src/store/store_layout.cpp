/*
 * Builds and parses the store's object and record names. ObjectName puts the hex digest under a
 * folder named by its first two digits, and HashOfObjectName reverses that. Versions pack four
 * bytes, most significant first. RecordName and VersionOfRecordFile wrap the dotted form in the
 * record folder and suffix.
 */
#include "store/store_layout.h"

namespace store {

std::string ObjectName(const signing::Digest& hash) {
  const std::string hex = signing::DigestToHex(hash);
  return std::string(kObjectFolder) + "/" + hex.substr(0, 2) + "/" + hex;
}

std::optional<signing::Digest> HashOfObjectName(std::string_view name) {
  const std::string prefix = std::string(kObjectFolder) + "/";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // Two folder digits, a slash, and 64 hex digits.
  if (name.size() != 3 + 64 || name[2] != '/') return std::nullopt;
  const auto hash = signing::DigestFromHex(name.substr(3));
  // The folder must repeat the hash's first two digits, so "ab/cd..." is refused.
  if (!hash || name.substr(0, 2) != name.substr(3, 2)) return std::nullopt;
  return hash;
}

std::string VersionDots(std::uint32_t version) {
  return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
         std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

std::optional<std::uint32_t> ParseVersionDots(std::string_view text) {
  std::uint32_t version = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth part runs to the end of the text, so anything left after it goes to ParseDecimal
    // with that part.
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = signing::ParseDecimal(text.substr(0, dot), 255);
    if (!value) return std::nullopt;
    // Each part shifts in below the previous ones: 1, 0, 0, 3 gives 0x01000003.
    version = (version << 8) | static_cast<std::uint32_t>(*value);
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return version;
}

std::string RecordName(std::uint32_t version) {
  return std::string(kRecordFolder) + "/" + VersionDots(version) + kRecordSuffix;
}

std::optional<std::uint32_t> VersionOfRecordFile(std::string_view fileName) {
  if (!fileName.ends_with(kRecordSuffix)) return std::nullopt;
  fileName.remove_suffix(std::string_view(kRecordSuffix).size());
  return ParseVersionDots(fileName);
}

}  // namespace store
