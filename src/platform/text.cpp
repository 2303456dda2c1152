/*
 * Converts text between UTF-16, UTF-8, the ANSI code page and UTF-16LE bytes, and formats
 * printf-style text into UTF-16. The UTF-8 paths go through code points. DecodeUtf8 and the
 * surrogate pairing in WideToUtf8 turn each malformed input into U+FFFD instead of failing, and
 * AppendUtf8 and AppendUtf16 encode the result. The ANSI paths hand non-ASCII text to
 * CodePageToWide and WideToCodePage, and replace private-use characters with kDefaultChar in both
 * directions. FormatText walks the format, lets ParseSpec read each conversion, and sends integers
 * to FormatNumber (through snprintf) and text to FormatString.
 */
#include "platform/text.h"
#include "platform/path_text.h"

#include "platform/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// Put in place of each malformed UTF-8 sequence and each unpaired surrogate.
constexpr char16_t kReplacement = u'\uFFFD';

// Encodes one code point in the shortest form: one byte below 0x80, two below 0x800, three below
// 0x10000, else four. For example, U+00E9 gives 0xC3 0xA9. Its only caller, WideToUtf8, passes
// code points up to U+10FFFF or U+FFFD, so nothing is checked here.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points from 0x10000 up become a surrogate pair. For example, U+1F600 minus 0x10000 is
// 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD for a bad sequence)
// and advances i past what was consumed.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A stray continuation byte, or 0xF8 and above, gives 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A bad lead, or a sequence cut off by the end of the text, consumes only one byte, so decoding
  // resumes at the next byte.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    // A non-continuation byte inside the sequence consumes only the lead, so that byte is decoded
    // again as a lead of its own.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms are rejected after the whole sequence is consumed. For example, 0xC0 0xAF
  // decodes to 0x2F, which is below the two-byte minimum of 0x80. Values past U+10FFFF and
  // surrogate values are rejected the same way.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  i += length;
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

// The user-defined area of code page 936 maps to the private use area; its characters are
// defined by each machine's own fonts, so both directions refuse them and every system writes
// the same bytes for the same text.
bool IsPrivateUse(char16_t unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

}  // namespace

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  // Reserving one unit per byte is enough, because no sequence yields more UTF-16 units than it
  // has bytes.
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i));
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  // Three bytes per unit is enough: a BMP unit takes at most three bytes, and a surrogate pair
  // (two units) takes four.
  out.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    // Only a high surrogate followed by a low one is combined, and both are consumed. For example,
    // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate of either
    // kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  // Bytes below 0x80 are ASCII in the code page: INI files are mostly such lines, read by the
  // ten thousand, so they skip the converter.
  if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::u16string(ansi.begin(), ansi.end());
  }
  // Only text with a byte of 0x80 or above reaches the converter, and private-use results are
  // replaced afterwards.
  std::u16string wide = CodePageToWide(ansi);
  std::replace_if(wide.begin(), wide.end(), IsPrivateUse, char16_t(kDefaultChar));
  return wide;
}

std::string WideToAnsi(std::u16string_view wide) {
  // The view is copied so that private-use characters can become kDefaultChar before the converter
  // sees them.
  std::u16string strict(wide);
  std::replace_if(strict.begin(), strict.end(), IsPrivateUse, char16_t(kDefaultChar));
  return WideToCodePage(strict);
}

std::string WideToUtf16LeBytes(std::u16string_view wide) {
  // Each unit becomes two bytes, low byte first: u'A' (0x0041) gives 0x41 0x00.
  std::string bytes(wide.size() * 2, '\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
  }
  return bytes;
}

std::u16string DecodeTextFile(std::string_view bytes) {
  // Without the mark, the bytes are taken as ANSI and cut at their first NUL byte before
  // conversion. With the mark, the mark is dropped, and the final substr cuts the decoded units at
  // their first NUL. When find returns npos, the whole text is kept.
  constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
  const std::u16string text = bytes.starts_with(kUtf16LeMark) ? Utf16LeBytesToWide(bytes.substr(kUtf16LeMark.size()))
                                                               : AnsiToWide(bytes.substr(0, bytes.find('\0')));
  return text.substr(0, text.find(u'\0'));
}

std::u16string Utf16LeBytesToWide(std::string_view bytes) {
  // Integer division drops a trailing odd byte: five bytes give two units.
  std::u16string wide(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }
std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }

// Judges the byte alone, so a trail byte in 0x81..0xFE also returns true. The answer means
// something only at a character's start.
bool IsAnsiLeadByte(std::uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

namespace {

// One parsed conversion: flags as ASCII characters, width and precision -1 when absent, and
// conversion 0 when the format ends before one.
struct FormatSpec {
  std::string flags;
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

// Parses "%[flags][width][.precision][length]conversion" at format[i] (just after '%').
FormatSpec ParseSpec(std::u16string_view format, std::size_t& i) {
  FormatSpec spec;
  // Reads the decimal digits at i and leaves i after them. A '.' with no digits therefore gives
  // precision 0.
  auto digits = [&](int& value) {
    value = 0;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') value = value * 10 + (format[i++] - u'0');
  };
  while (i < format.size() && std::u16string_view(u"-+ #0").find(format[i]) != std::u16string_view::npos) {
    spec.flags += static_cast<char>(format[i++]);
  }
  if (i < format.size() && format[i] >= u'0' && format[i] <= u'9') digits(spec.width);
  if (i < format.size() && format[i] == u'.') {
    ++i;
    digits(spec.precision);
  }
  while (i < format.size() && std::u16string_view(u"hlLqjzt").find(format[i]) != std::u16string_view::npos) ++i;
  // When the format ends after '%', flags or width, conversion stays 0 and FormatText prints
  // nothing for it.
  if (i < format.size()) spec.conversion = static_cast<char>(format[i++]);
  return spec;
}

std::u16string FormatNumber(const FormatSpec& spec, const FormatArg& arg) {
  // Rebuilds flags, width and precision into a narrow printf pattern, then appends ll and the
  // conversion: %-5d becomes "%-5lld".
  std::string pattern = "%" + spec.flags;
  if (spec.width >= 0) pattern += std::to_string(spec.width);
  if (spec.precision >= 0) pattern += "." + std::to_string(spec.precision);
  // Output longer than the buffer is cut by snprintf, which always ends the buffer with a NUL.
  char buffer[64];
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  if (isSigned) {
    // An unsigned argument is cast to signed, and a text argument formats as 0. The unsigned
    // branch below does the mirror image.
    long long value = std::holds_alternative<std::int64_t>(arg) ? std::get<std::int64_t>(arg)
                      : std::holds_alternative<std::uint64_t>(arg) ? static_cast<long long>(std::get<std::uint64_t>(arg))
                                                                   : 0;
    std::snprintf(buffer, sizeof buffer, (pattern + "lld").c_str(), value);
  } else {
    unsigned long long value = std::holds_alternative<std::uint64_t>(arg) ? std::get<std::uint64_t>(arg)
                               : std::holds_alternative<std::int64_t>(arg)
                                   ? static_cast<unsigned long long>(std::get<std::int64_t>(arg))
                                   : 0;
    std::snprintf(buffer, sizeof buffer, (pattern + "ll" + spec.conversion).c_str(), value);
  }
  // snprintf writes ASCII here, so the conversion widens it unit for unit.
  return Utf8ToWide(buffer);
}

// A non-text argument gives empty text, which is still padded. Precision cuts in UTF-16 units, and
// width pads with spaces, on the right only with '-': %-4s of "ab" gives "ab  ".
std::u16string FormatString(const FormatSpec& spec, const FormatArg& arg) {
  std::u16string text;
  if (std::holds_alternative<std::u16string_view>(arg)) text = std::get<std::u16string_view>(arg);
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) text.resize(spec.precision);
  if (spec.width > 0 && text.size() < static_cast<std::size_t>(spec.width)) {
    std::u16string pad(spec.width - text.size(), u' ');
    text = spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
  }
  return text;
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  // Arguments are taken in order. A conversion with none left reads integer 0.
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != u'%') {
      out += format[i++];
      continue;
    }
    ++i;
    // %% writes one '%' and consumes no argument.
    if (i < format.size() && format[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    FormatSpec spec = ParseSpec(format, i);
    // Every conversion, an unknown one included, consumes one argument.
    FormatArg arg = next != args.end() ? *next++ : FormatArg{std::int64_t{0}};
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        out += FormatNumber(spec, arg);
        break;
      case 's': case 'S':
        out += FormatString(spec, arg);
        break;
      case 'c':
        // %c writes a signed integer's low 16 bits as one unit; any other argument kind prints
        // nothing.
        if (std::holds_alternative<std::int64_t>(arg)) out += static_cast<char16_t>(std::get<std::int64_t>(arg));
        break;
      default:
        break;  // an unknown conversion prints nothing
    }
  }
  return out;
}

}  // namespace platform
