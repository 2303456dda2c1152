#include "net/url.h"

#include <charconv>

#include "platform/text.h"

namespace net {
namespace {

constexpr std::size_t kSchemeLength = 7;  // "http://"

// Letters, digits, "-._~" and the "/" between folders go as they are; every other byte of the
// UTF-8 name is percent-encoded, so that no name is read as a query ("?"), a fragment ("#"), an
// escape ("%") or anything else but the file's own name.
bool NeedsEncoding(unsigned char byte) {
  const bool letterOrDigit = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
  return !letterOrDigit && std::string_view("-._~/").find(static_cast<char>(byte)) == std::string_view::npos;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!NeedsEncoding(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

}  // namespace

HostAndPort SplitHostPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  const std::size_t bracket = text.rfind(']');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket > colon)) {
    return {std::string(text), kDefaultHttpPort, false};
  }
  const std::string_view digits = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool valid = error == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535;
  return {std::string(text.substr(0, colon)), static_cast<std::uint16_t>(valid ? value : 0), true};
}

ParsedUrl ParseUrl(std::u16string_view url) {
  ParsedUrl parsed;
  const std::u16string_view rest = url.size() > kSchemeLength ? url.substr(kSchemeLength) : std::u16string_view();
  const std::size_t slash = rest.find(u'/');
  parsed.server = SplitHostPort(platform::WideToUtf8(rest.substr(0, slash)));
  if (slash != std::u16string_view::npos) parsed.object = platform::WideToUtf8(rest.substr(slash + 1));
  return parsed;
}

std::string RequestUrl(const ParsedUrl& url) {
  return "http://" + url.server.host + ":" + std::to_string(url.server.port) + "/" + PercentEncode(url.object);
}

}  // namespace net
