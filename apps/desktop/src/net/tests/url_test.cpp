#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

namespace velmora::net {
namespace {

TEST(NormalizeUrl, ReadsAddressesAsABrowserDoes) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"https://api.velmora-rp.net/v1/config", "https://api.velmora-rp.net/v1/config"},
      {"https://api.velmora-rp.net", "https://api.velmora-rp.net/"},
      // Backslashes are slashes, also right after the scheme.
      {"https://h/v1/file/data\\maps\\a.txt", "https://h/v1/file/data/maps/a.txt"},
      {"https:\\\\h\\x", "https://h/x"},
      {"https:h/x", "https://h/x"},
      // Spaces, non-ASCII and other characters a browser escapes, as UTF-8.
      {"https://h/sub dir/\xC3\xBC.txt", "https://h/sub%20dir/%C3%BC.txt"},
      {"https://h/a\"b<c>d`e{f}g^h|i", "https://h/a%22b%3Cc%3Ed%60e%7Bf%7Dg%5Eh|i"},
      {"https://h/p?a\"b<c>^`{}", "https://h/p?a%22b%3Cc%3E^`{}"},
      {"https://us^er:p@ss:w@h/", "https://us%5Eer:p%40ss%3Aw@h/"},
      {"https://h/keep%20this/%zz", "https://h/keep%20this/%zz"},
      // "?" starts the query, "#" the fragment, which is left out.
      {"https://h/a?b c'd#frag", "https://h/a?b%20c%27d"},
      {"https://h/a#frag?not-query", "https://h/a"},
      {"https://h/a?x?y", "https://h/a?x?y"},
      {"https://h/a?", "https://h/a?"},
      {"https://h/#", "https://h/"},
      // Dot segments, also percent-encoded ones.
      {"https://h/a/b/../c/./d", "https://h/a/c/d"},
      {"https://h/../../x", "https://h/x"},
      {"https://h/a/..", "https://h/"},
      {"https://h/a/.", "https://h/a/"},
      {"https://h/a/%2e%2E/b/%2e", "https://h/b/"},
      {"https://h/a\\..\\b", "https://h/b"},
      {"https://h/a..b/...", "https://h/a..b/..."},
      // Scheme and host lowercased, default ports dropped, other ports kept.
      {"HTTPS://API.Velmora-RP.net:443/X", "https://api.velmora-rp.net/X"},
      {"http://h:80/", "http://h/"},
      {"http://h:0080/", "http://h/"},
      {"https://h:8443/", "https://h:8443/"},
      {"https://h:/", "https://h/"},
      // Surrounding blanks trimmed, tabs and line breaks dropped.
      {"  https://h/a\tb\nc\r  ", "https://h/abc"},
      // Hosts: IPv4 forms, IPv6, international names, user information.
      {"http://127.1:8080/", "http://127.0.0.1:8080/"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/"},
      {"https://B%C3%BCcher.example/", "https://xn--bcher-kva.example/"},
      {"https://user:pa ss@h/", "https://user:pa%20ss@h/"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_url(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error();
    EXPECT_EQ(result.value(), c.expected) << c.input;
  }
}

TEST(NormalizeUrl, RefusesWhatCannotBeAnHttpAddress) {
  const struct {
    const char* input;
    const char* reason;
  } cases[] = {
      {"", "empty address"},
      {"   ", "empty address"},
      {"/v1/config", "relative URL without a base"},
      {"api.velmora-rp.net/v1/config", "relative URL without a base"},
      {"ftp://h/file", "unsupported scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported scheme \"file\""},
      {"https://", "empty host"},
      {"https:///", "empty host"},
      {"https://user@/x", "empty host"},
      {"https://h:99999/", "invalid port number"},
      {"https://h:8a/", "invalid port number"},
      {"https://h%2Fx/", "invalid character in host"},
      {"https://a b/", "invalid character in host"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[zz::1]/", "invalid IPv6 address"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_url(c.input);
    ASSERT_FALSE(result.ok()) << c.input << " gave " << result.value();
    EXPECT_EQ(result.error(), std::string("invalid URL \"") + c.input + "\": " + c.reason);
  }
}

}  // namespace
}  // namespace velmora::net
