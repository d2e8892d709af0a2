#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

namespace velmora::net {
namespace {

// Host names go through the text mappings (platform/unicode_text.h), which answer alike on every
// system.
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
      // International names as browsers read them (UTS #46, non-transitional): symbols and emoji,
      // "_" and hyphens at the ends of labels, other full stops, and ASCII "xn--" labels all pass.
      {"https://i\xE2\x9D\xA4.ws/", "https://xn--i-7iq.ws/"},
      {"https://%F0%9F%98%80.example/", "https://xn--e28h.example/"},
      {"https://a_b.b\xC3\xBC"
       "cher.de/",
       "https://a_b.xn--bcher-kva.de/"},
      {"https://-x.b\xC3\xBC"
       "cher.de/",
       "https://-x.xn--bcher-kva.de/"},
      {"https://ab--c.b\xC3\xBC"
       "cher.de/",
       "https://ab--c.xn--bcher-kva.de/"},
      {"https://b\xC3\xBC"
       "cher\xE3\x80\x82"
       "de/",
       "https://xn--bcher-kva.de/"},
      {"https://stra\xC3\x9F"
       "e.de/",
       "https://xn--strae-oqa.de/"},
      {"https://XN--BCHER-KVA.de/", "https://xn--bcher-kva.de/"},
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
      // A NUL in an international name is refused, not taken as the end of the name.
      {"https://b\xC3\xBC"
       "cher.de%00.evil.example/",
       "invalid character in host"},
      {"https://xn--a.example/", "invalid international domain name"},
      {"https://a\xE2\x80\x8D"
       "b.example/",
       "invalid international domain name"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_url(c.input);
    ASSERT_FALSE(result.ok()) << c.input << " gave " << result.value();
    EXPECT_EQ(result.error(), std::string("invalid URL \"") + c.input + "\": " + c.reason);
  }
}

TEST(ResolveUrl, ReadsARedirectAgainstTheAddressThatAnsweredIt) {
  const struct {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"https://h/a/b?q", "c", "https://h/a/c"},
      {"https://h/a/b/?q", "c", "https://h/a/b/c"},
      {"https://h/a/b?q", "../c", "https://h/c"},
      {"https://h/a/b?q", "../../../c", "https://h/c"},
      {"https://h/a/b?q", "/x\\y/../z", "https://h/x/z"},
      {"https://h/a/b?q", "d e/\xC3\xBC?v=1 2#f", "https://h/a/d%20e/%C3%BC?v=1%202"},
      {"https://h/a/b?q", "?n", "https://h/a/b?n"},
      {"https://h/a/b?q", "#f", "https://h/a/b?q"},
      {"https://h/a/b?q", "", "https://h/a/b?q"},
      {"https://h/a/b?q", "  \t", "https://h/a/b?q"},
      // Another host: "//", also written with backslashes, keeps the scheme.
      {"https://h/a/b", "//other:8443/p", "https://other:8443/p"},
      {"https://h/a/b", "\\\\Other/p", "https://other/p"},
      // A scheme of its own makes an absolute address, except the base's scheme without "//".
      {"https://h/a/b", "http://other/p", "http://other/p"},
      {"https://h/a/b", "HTTPS://Other", "https://other/"},
      {"https://h/a/b", "https:c", "https://h/a/c"},
      {"https://h/a/b", "http:c", "http://c/"},
      // Relative addresses keep the host's port and user information.
      {"https://u:p@h:8443/a/b", "/x", "https://u:p@h:8443/x"},
      {"http://[::1]:8080/a", "b", "http://[::1]:8080/b"},
  };
  for (const auto& c : cases) {
    const auto result = resolve_url(c.base, c.reference);
    ASSERT_TRUE(result.ok()) << c.base << " + " << c.reference << ": " << result.error();
    EXPECT_EQ(result.value(), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(ResolveUrl, RefusesWhatCannotBeAnHttpAddress) {
  const struct {
    const char* reference;
    const char* error;
  } cases[] = {
      {"ftp://h/file", "invalid URL \"ftp://h/file\": unsupported scheme \"ftp\""},
      {"javascript:alert(1)", "invalid URL \"javascript:alert(1)\": unsupported scheme \"javascript\""},
      {"//", "invalid URL \"https://\": empty host"},
      {"//h:99999/", "invalid URL \"https://h:99999/\": invalid port number"},
  };
  for (const auto& c : cases) {
    const auto result = resolve_url("https://h/a", c.reference);
    ASSERT_FALSE(result.ok()) << c.reference << " gave " << result.value();
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora::net
