// The system's converter of code page 936, one character at a time, so that a byte sequence or
// a character it cannot convert becomes kDefaultChar alone and the rest goes on.
#include <windows.h>

#include <string>

#include "platform/code_page.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr UINT kCodePage = 936;

// The wide character of one double-byte sequence, or nothing when it is not one.
bool DecodePair(const char* pair, wchar_t& out) {
  return ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, pair, 2, &out, 1) == 1;
}

}  // namespace

std::u16string CodePageToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (std::size_t i = 0; i < ansi.size();) {
    const auto byte = static_cast<unsigned char>(ansi[i]);
    wchar_t wide = 0;
    if (byte < 0x80) {
      out += static_cast<char16_t>(byte);
      ++i;
    } else if (IsAnsiLeadByte(byte) && i + 1 < ansi.size() && DecodePair(ansi.data() + i, wide)) {
      out += static_cast<char16_t>(wide);
      i += 2;
    } else {
      out += static_cast<char16_t>(kDefaultChar);
      ++i;  // the next byte may start a character of its own
    }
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
