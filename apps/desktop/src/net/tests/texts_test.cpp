#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"
#include "velmora/lossy_utf8.h"

namespace velmora::net {
namespace {

TEST(StatusText, GivesCodeAndStandardPhraseOrUnknownMarker) {
  const struct {
    unsigned code;
    const char* text;
  } cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {306, "306 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.text) << c.code;
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequenceOnce) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},  // valid two-byte sequences stay
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // valid four-byte sequence
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                       // byte that never starts a sequence
      {"a\xC3", "a\xEF\xBF\xBD"},  // truncated at the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // truncated three-byte sequence: one mark
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three marks
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Longer plain stretches around them (read eight bytes at a time).
      {"0123456789abcdef\xFF"
       "0123456789abcdef",
       "0123456789abcdef\xEF\xBF\xBD"
       "0123456789abcdef"},
      {"abcdefg\xC3\xBChijklmnopq\xE2\x82"
       "rstuvwxyz012345",
       "abcdefg\xC3\xBChijklmnopq\xEF\xBF\xBD"
       "rstuvwxyz012345"},
      {"01234567\xF0\x9F\x98\x80"
       "89abcdef\xC3",
       "01234567\xF0\x9F\x98\x80"
       "89abcdef\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(std::string_view(c.bytes)), c.text);
    // Bytes in a string of their own read the same (valid ones are kept without a copy).
    EXPECT_EQ(velmora::lossy_utf8(std::string(c.bytes)), c.text);
  }
}

}  // namespace
}  // namespace velmora::net
