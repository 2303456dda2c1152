// Patch file names and hosts from the server's files become URLs: the address that goes on the
// wire holds nothing but letters, digits, "-._~", "/" and escapes, and an object decodes back to
// itself.
#include "fuzz_support.h"
#include "net/download_record.h"
#include "net/url.h"
#include "platform/text.h"

namespace {

// '%' passes here because the escapes themselves are checked by the decoding loop below.
bool IsPlainUrlByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~/%").find(static_cast<char>(c)) != std::string_view::npos;
}

// Only uppercase hex digits count, so a lowercase escape such as "%2f" fails the check below.
int HexValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input bytes become the UTF-16 URL that is parsed.
  const std::u16string url = fuzz::Units(fuzz::Bytes(data, size));
  const net::ParsedUrl parsed = net::ParseUrl(url);
  const std::string request = net::RequestUrl(parsed);
  const std::string prefix = "http://" + parsed.server.host + ":" + std::to_string(parsed.server.port) + "/";
  fuzz::Check(request.starts_with(prefix), "the request does not start with the host");
  // Only the part after the prefix is held to the plain-byte rule.
  for (std::size_t i = prefix.size(); i < request.size(); ++i) {
    fuzz::Check(IsPlainUrlByte(static_cast<unsigned char>(request[i])), "a byte goes on the wire unencoded");
  }
  std::string decoded;
  for (std::size_t i = prefix.size(); i < request.size(); ++i) {
    if (request[i] != '%') {
      decoded += request[i];
      continue;
    }
    // i + 2 < size keeps both hex digits inside the request; a trailing "%4" fails.
    fuzz::Check(i + 2 < request.size() && HexValue(request[i + 1]) >= 0 && HexValue(request[i + 2]) >= 0,
                "a broken percent escape");
    // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
    decoded += static_cast<char>(HexValue(request[i + 1]) * 16 + HexValue(request[i + 2]));
    // Steps past the two digits; the loop's ++i then moves to the next byte.
    i += 2;
  }
  // The decoded path must equal the parsed object byte for byte, so the encoding loses nothing.
  fuzz::Check(decoded == parsed.object, "the encoded object decodes to something else");
  // The result is unused; the call only runs on the raw input.
  net::SplitHostPort(platform::WideToUtf8(url));
  fuzz::Check(net::RecordKey(url).size() <= url.size(), "a record key longer than its path");
  return 0;
}
