// Splitting the client's URLs ("http://host[:port]/object") and making the address that goes on
// the wire. Internal to the transfer layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::uint16_t kDefaultHttpPort = 80;

struct HostAndPort {
  std::string host;
  std::uint16_t port = kDefaultHttpPort;  // 0 when the text after ':' is no port number
  bool explicitPort = false;              // the text carried ":port"
};

struct ParsedUrl {
  HostAndPort server;
  std::string object;  // the part after the first "/" following the host, UTF-8
};

// "host" or "host:port"; without a port the port is 80.
HostAndPort SplitHostPort(std::string_view text);

// The first seven characters (the length of "http://") are skipped without being compared; the
// host runs to the first "/", the object is everything after it.
ParsedUrl ParseUrl(std::u16string_view url);

// "http://host:port/object" with every byte of the object's UTF-8 but letters, digits, "-._~" and
// "/" percent-encoded, so that every name reaches the server as its own file: "?", "#" and "%"
// included (an object is a path, never a query or text already encoded).
std::string RequestUrl(const ParsedUrl& url);

}  // namespace net
