// Text of the system: UTF-16 inside, UTF-8 at terminal/GTK/JSON edges, the ANSI code page
// (936, GBK) where a file or a name is defined in it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// The one place that names the ANSI code page.
inline constexpr const char* kAnsiCodePage = "GBK";

// What a conversion puts in place of a character the target cannot hold.
inline constexpr char kDefaultChar = '?';

std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

// Convenience for names that go from disk (UTF-8) to a GBK-defined field and back.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// Wide text as UTF-16LE bytes (files that store it so: profiles with a byte-order mark, the
// resume records, licence.txt), and back; a last odd byte holds no character and is dropped.
std::string WideToUtf16LeBytes(std::u16string_view wide);
std::u16string Utf16LeBytesToWide(std::string_view bytes);

// The text of a file kept either as UTF-16 little-endian after a byte-order mark or in the ANSI
// code page (the agreement, licence.txt). The text ends at its first NUL character.
std::u16string DecodeTextFile(std::string_view bytes);

// True for a byte that starts a double-byte character of the ANSI code page.
bool IsAnsiLeadByte(std::uint8_t byte);

// One argument of FormatText: integers for %d/%u/%ld/%x, text for %s.
using FormatArg = std::variant<std::int64_t, std::uint64_t, std::u16string_view>;

// printf-style formatting of the system's texts ("%d", "%u", "%s", "%ld", "%x", "%%", with
// optional flags, width and precision) into UTF-16.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace platform
