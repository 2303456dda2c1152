#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "platform/text.h"

namespace platform {
namespace {

// One iconv descriptor per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts input; on a unit that cannot be converted, appends the fallback bytes and skips
  // the unit, whose length in bytes unitLength tells from the input that is left.
  std::string Run(std::string_view input, std::string_view fallback,
                  std::size_t (*unitLength)(std::string_view rest)) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, sizeof buffer - outLeft);
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      out.append(fallback);  // EILSEQ or EINVAL (a cut sequence at the end)
      std::size_t skip = std::min(unitLength(std::string_view(in, inLeft)), inLeft);
      in += skip;
      inLeft -= skip;
    }
    return out;
  }

 private:
  iconv_t cd_;
};

bool IsAnsiTrailByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// A lead byte with a trail byte is one character of the code page even where the pair is
// unassigned, so it becomes one default character, not two.
std::size_t AnsiUnitLength(std::string_view rest) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(rest[k]); };
  return rest.size() >= 2 && IsAnsiLeadByte(byte(0)) && IsAnsiTrailByte(byte(1)) ? 2 : 1;
}

std::size_t Utf16UnitLength(std::string_view) { return 2; }

}  // namespace

std::u16string CodePageToWide(std::string_view ansi) {
  thread_local Converter converter("UTF-16LE", kAnsiCodePage);
  static constexpr char kFallback[] = {kDefaultChar, 0};
  return Utf16LeBytesToWide(converter.Run(ansi, std::string_view(kFallback, 2), AnsiUnitLength));
}

std::string WideToCodePage(std::u16string_view wide) {
  thread_local Converter converter(kAnsiCodePage, "UTF-16LE");
  return converter.Run(WideToUtf16LeBytes(wide), std::string_view(&kDefaultChar, 1), Utf16UnitLength);
}

}  // namespace platform
