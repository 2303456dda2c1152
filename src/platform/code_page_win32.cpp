// The system's converter of code page 936, one character at a time, so that a byte sequence or
// a character it cannot convert becomes kDefaultChar alone and the rest goes on.
#include <windows.h>

#include <string>

#include "platform/code_page.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr UINT kCodePage = 936;

// The wide character of one sequence of length bytes, or nothing when it is not one.
bool Decode(const char* bytes, int length, wchar_t& out) {
  return ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, length, &out, 1) == 1;
}

bool IsAnsiTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

}  // namespace

std::u16string CodePageToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (std::size_t i = 0; i < ansi.size();) {
    const auto byte = static_cast<unsigned char>(ansi[i]);
    // A lead byte with a trail byte is one character of the code page even where the pair is
    // unassigned, so it becomes one default character, not two; any other byte stands alone
    // (0x80 is a character of its own), and the next byte may start a character.
    const bool pair = IsAnsiLeadByte(byte) && i + 1 < ansi.size() &&
                      IsAnsiTrailByte(static_cast<unsigned char>(ansi[i + 1]));
    const int length = pair ? 2 : 1;
    wchar_t wide = 0;
    if (byte < 0x80) {
      out += static_cast<char16_t>(byte);
    } else if (Decode(ansi.data() + i, length, wide)) {
      out += static_cast<char16_t>(wide);
    } else {
      out += static_cast<char16_t>(kDefaultChar);
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string WideToCodePage(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  for (char16_t unit : wide) {
    const wchar_t character = unit;
    char bytes[4];
    BOOL lost = FALSE;
    const int length = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &character, 1, bytes, sizeof bytes,
                                             nullptr, &lost);
    if (length <= 0 || lost) {
      out += kDefaultChar;
    } else {
      out.append(bytes, static_cast<std::size_t>(length));
    }
  }
  return out;
}

}  // namespace platform
