// INI profile files with the rules of the Windows profile-string functions: section and key
// names compared without regard to case, blanks around keys and values trimmed (in the file and
// in the names a reader asks for), a value in matching double quotes or apostrophes loses them,
// a missing file, section or key gives the default.
// Encoding: UTF-16LE with its byte-order mark, UTF-8 with its byte-order mark, otherwise the
// ANSI code page. A rewritten file keeps its encoding and line ends; a new one is ANSI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Bounds on what one parse of a file may take (memory grows with both).
struct ProfileLimits {
  std::uint64_t maxBytes;
  std::size_t maxLines;
};

// A profile file parsed once, for readers that ask for many keys (the region list).
// Answers exactly as the one-key functions below would for the same file.
class ProfileFile {
 public:
  static ProfileFile Load(const std::filesystem::path& path);  // a missing file reads as empty
  // Reads no more than the file's first limits.maxBytes, of those only the lines that end within
  // them, and no more than limits.maxLines lines: a file from an untrusted source costs at most
  // that much. *cut tells whether anything of the file was left unread.
  static ProfileFile Load(const std::filesystem::path& path, const ProfileLimits& limits, bool* cut);
  ProfileFile();
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  // The value cut to bufferChars - 1 characters, as a caller's buffer of that size would hold it.
  std::u16string GetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultValue, std::size_t bufferChars = 2048) const;
  int GetInt(std::u16string_view section, std::u16string_view key, int defaultValue) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

std::u16string GetProfileString(std::u16string_view section, std::u16string_view key,
                                std::u16string_view defaultValue, const std::filesystem::path& path,
                                std::size_t bufferChars = 2048);
int GetProfileInt(std::u16string_view section, std::u16string_view key, int defaultValue,
                  const std::filesystem::path& path);

// Creates a missing file, appends a missing section at the end, replaces a key's value in place,
// keeps every other line. Returns false when the file cannot be written.
bool WriteProfileString(std::u16string_view section, std::u16string_view key,
                        std::u16string_view value, const std::filesystem::path& path);

// Several keys written as WriteProfileString writes them one after another, with one rewrite of
// the file: a reader, or the file after a crash, has all of them or none.
struct ProfileValue {
  std::u16string_view section;
  std::u16string_view key;
  std::u16string_view value;
};
bool WriteProfileStrings(std::span<const ProfileValue> values, const std::filesystem::path& path);

}  // namespace platform
