#include "net/url.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(ParseUrl, SplitsHostPortAndObject) {
  struct Case {
    std::u16string url;
    std::string host;
    std::uint16_t port;
    std::string object;
  };
  const Case cases[] = {
      {u"http://patch.example/dir/a.zip", "patch.example", 80, "dir/a.zip"},
      {u"http://patch.example:8080/a.zip", "patch.example", 8080, "a.zip"},
      {u"http://patch.example", "patch.example", 80, ""},            // no "/" after the host
      {u"http://patch.example/", "patch.example", 80, ""},
      {u"xxxxxxxpatch.example/a", "patch.example", 80, "a"},          // the scheme is skipped unread
      {u"http://h:99999/a", "h", 0, "a"},                             // no valid port
      {u"http://h:/a", "h", 0, "a"},
      {u"http://[::1]:81/a", "[::1]", 81, "a"},
      {u"http://h/a/b:c", "h", 80, "a/b:c"},                          // a colon in the object is no port
      {u"http", "", 80, ""},
  };
  for (const Case& c : cases) {
    const ParsedUrl parsed = ParseUrl(c.url);
    EXPECT_EQ(parsed.server.host, c.host) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(parsed.server.port, c.port) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(parsed.object, c.object) << std::string(c.url.begin(), c.url.end());
  }
}

// Every name reaches its own file: nothing of a name is read as a query, a fragment or an escape.
TEST(RequestUrl, EncodesEveryByteOfANameButLettersDigitsAndSeparators) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"http://h/dir/a.zip", "http://h:80/dir/a.zip"},
      {u"http://h:81/my file#1.zip", "http://h:81/my%20file%231.zip"},
      {u"http://h/\u65B0/a.dat", "http://h:80/%E6%96%B0/a.dat"},  // non-ASCII names as UTF-8
      {u"http://h/bin/wh?at", "http://h:80/bin/wh%3Fat"},
      {u"http://h/bin/p%41.txt", "http://h:80/bin/p%2541.txt"},  // not the escape of pA.txt
      {u"http://h/a?b=1&c=%41", "http://h:80/a%3Fb%3D1%26c%3D%2541"},
      {u"http://h/a+b;c,d'e!f(g)[h]{i}@j:k$l*m", "http://h:80/a%2Bb%3Bc%2Cd%27e%21f%28g%29%5Bh%5D%7Bi%7D%40j%3Ak%24l%2Am"},
      {u"http://h/q\"<>|^`", "http://h:80/q%22%3C%3E%7C%5E%60"},
      {u"http://h/-._~/AZaz09", "http://h:80/-._~/AZaz09"},
      {u"http://h/tab\tdel\x7F", "http://h:80/tab%09del%7F"},
      {u"http://h/dir/\u03A9.dat", "http://h:80/dir/%CE%A9.dat"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(RequestUrl(ParseUrl(url)), expected);
}

}  // namespace
}  // namespace net
