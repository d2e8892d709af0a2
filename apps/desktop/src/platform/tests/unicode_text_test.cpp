// Contract tests of the text mappings: the host names the address parser hands over and the texts the
// protected-path check lower-cases. Every case gives the answer of Unicode's own algorithms (UTS #46
// as browsers apply it, the full default lower-case mapping), on every system.
#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::platform {
namespace {

constexpr std::string_view REFUSED = "(refused)";

struct Case {
  std::string_view input;
  std::string_view expected;
  std::string_view what;
};

using namespace std::string_view_literals;

TEST(UnicodeTextContract, HostNamesInTheirAsciiForm) {
  const Case cases[] = {
      {"b\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example", "a non-ASCII label"},
      {"B\xC3\x9C"
       "CHER.example",
       "xn--bcher-kva.example", "capitals, ASCII and not"},
      {"\xE2\x84\xAA"
       "elvin.example",
       "kelvin.example", "the Kelvin sign maps to k"},
      {"\xEF\xBC\xA1\xEF\xBC\xA2.example", "ab.example", "full-width letters"},
      {"b\xC3\xBC"
       "cher\xE3\x80\x82"
       "de",
       "xn--bcher-kva.de", "an ideographic full stop separates labels"},
      {"i\xE2\x9D\xA4.ws", "xn--i-7iq.ws", "a symbol"},
      {"\xF0\x9F\x98\x80.example", "xn--e28h.example", "an emoji beyond the BMP"},
      {"a_b.b\xC3\xBC"
       "cher.de",
       "a_b.xn--bcher-kva.de", "\"_\": STD3 rules off"},
      {"-x.b\xC3\xBC"
       "cher.de",
       "-x.xn--bcher-kva.de", "a leading hyphen is not checked"},
      {"ab--c.b\xC3\xBC"
       "cher.de",
       "ab--c.xn--bcher-kva.de", "hyphens at 3 and 4 are not checked"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example", "a valid ASCII xn-- label"},
      {"\xD7\x90"
       "1.example",
       "xn--1-zhc.example", "a right-to-left label ending in a digit"},
      // Non-transitional: "ß" and final sigma are kept, not mapped to "ss" and "σ".
      {"stra\xC3\x9F"
       "e.de",
       "xn--strae-oqa.de", "sharp s"},
      {"\xCF\x83\xCE\xBF\xCF\x82.gr", "xn--0xagb.gr", "final sigma"},
      {"XN--BCHER-KVA.de", "xn--bcher-kva.de", "ASCII capitals of an xn-- label"},
      {"xn--a.example", REFUSED, "an xn-- label that is not Punycode of a valid label"},
      {"a\xE2\x80\x8D"
       "b.example",
       REFUSED, "a zero width joiner out of its context"},
      {"a\xE2\x80\x8C"
       "b.example",
       REFUSED, "a zero width non-joiner out of its context"},
      {"1\xD7\x90.example", REFUSED, "a bidi label starting with a digit"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm.b\xC3\xBC"
       "cher.de",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm.xn--bcher-kva.de",
       "a label over 63 characters is not checked"},
      {"a..b\xC3\xBC"
       "cher.de",
       "a..xn--bcher-kva.de", "an empty label is not checked"},
      // A NUL passes through to the address parser, which refuses it as a character of a host.
      {"b\xC3\xBC"
       "cher.de\0.evil"sv,
       "xn--bcher-kva.de\0.evil"sv, "a NUL inside the name"},
  };
  for (const auto& c : cases) {
    const auto ascii = host_to_ascii(c.input);
    EXPECT_EQ(ascii ? std::string_view(*ascii) : REFUSED, c.expected) << c.what;
  }
}

TEST(UnicodeTextContract, FullDefaultLowerCasing) {
  const Case cases[] = {
      {"ABC/Def\\G", "abc/def\\g", "ASCII"},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "umlauts, sharp s kept"},
      {"\xE1\xBA\x9E", "\xC3\x9F", "capital sharp s"},
      {"\xD0\x9C\xD0\x9E\xD0\x94\xD0\xAB", "\xD0\xBC\xD0\xBE\xD0\xB4\xD1\x8B", "Cyrillic"},
      {"\xE2\x84\xAA"
       "eep",
       "keep", "the Kelvin sign"},
      {"I\xC4\xB1", "i\xC4\xB1", "dotless i stays"},
      {"\xC7\x85", "\xC7\x86", "a title-case digraph"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret, beyond the BMP"},
      {"\xCE\xA9", "\xCF\x89", "omega"},
      // A sigma followed by case-ignorable punctuation and a letter is inside a word.
      {"\xCE\x91\xCE\xA3\xC2\xB7\xCE\x91", "\xCE\xB1\xCF\x83\xC2\xB7\xCE\xB1", "middle dot"},
      {"\xCE\x91\xCE\xA3\xEF\xBC\x8E\xCE\x91", "\xCE\xB1\xCF\x83\xEF\xBC\x8E\xCE\xB1", "full-width stop"},
      {"\xCE\x91\xCE\xA3\xD7\xB4\xCE\x91", "\xCE\xB1\xCF\x83\xD7\xB4\xCE\xB1", "gershayim"},
      // Mappings that are not one unit to one: final sigma, "İ" with its dot above kept apart.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3/\xCE\xA3\xCE\x91",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82/\xCF\x83\xCE\xB1", "a sigma ending a word is final"},
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82", "a sigma ending the text is final"},
      {"\xC4\xB0", "i\xCC\x87", "capital I with dot above"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", "... also inside a word"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.input), c.expected) << c.what;
}

}  // namespace
}  // namespace velmora::platform
